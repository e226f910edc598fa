/*
 * Reads the news settings from a JSON object or array and writes them back as text or as a JSON
 * object. Both shapes lead to the same numbered readers: an object turns each key into a field
 * number, an array uses the position itself. The first field that fails ends the reading with its
 * message, and fields not given keep the defaults of the structs. A new field therefore needs its
 * key, its case in the switch, the field count and both writers changed together.
 */
#include "news/news_cfg.hpp"

#include <array>
#include <optional>

#include <boost/json/array.hpp>
#include <fmt/format.h>

#include "types/json_read.hpp"
#include "types/json_write.hpp"
#include "types/record_text.hpp"

namespace kestrune::news {
namespace {

using types::assign_read;

// The position of a key is its field number in read_field and its place in the array form:
// "tree_key" stands at 3 and is read by case 3. Reordering the keys without the switch would read
// values into the wrong fields.
constexpr std::array<std::string_view, NewsCfg::field_count> cfg_keys{"telegram", "bwe", "tree", "tree_key"};
constexpr std::array<std::string_view, 2> channel_keys{"name", "role"};
constexpr std::string_view cfg_name = "struct NewsCfg";
constexpr std::string_view channel_name = "struct TgChannel";

std::string too_long(std::size_t size) {
  return fmt::format("invalid length {}, expected fewer elements in array", size);
}

std::optional<std::string> read_channel_field(TgChannel& channel, std::size_t index, const boost::json::value& value) {
  switch (index) {
    case 0: return assign_read(channel.name, types::read_string(value));
    case 1: return assign_read(channel.role, types::read_string(value));
    // An index without a case is no error, so the member is skipped.
    default: return std::nullopt;
  }
}

std::expected<TgChannel, std::string> read_channel(const boost::json::value& value) {
  TgChannel channel;
  if (const auto* object = value.if_object()) {
    bool named = false;
    for (const auto& member : *object) {
      const auto index = types::key_index(channel_keys, member.key());
      // The key's presence is recorded, not its value: the default name is empty too, so {"name":
      // ""} passes here while {"role": "news"} is refused.
      named = named || index == 0;
      if (auto error = read_channel_field(channel, index, member.value())) {
        return std::unexpected(std::move(*error));
      }
    }
    if (!named) {
      return std::unexpected(std::string("missing field `name`"));
    }
    return channel;
  }
  if (const auto* array = value.if_array()) {
    // The name comes first, so only an empty array can lack it; ["abc"] is complete and keeps the
    // default role.
    if (array->empty()) {
      return std::unexpected(fmt::format("invalid length 0, expected {} with 2 elements", channel_name));
    }
    // Extra elements are refused, whereas an object's unknown keys are skipped: three elements
    // answer "invalid length 3, expected fewer elements in array".
    if (array->size() > channel_keys.size()) {
      return std::unexpected(too_long(array->size()));
    }
    for (std::size_t index = 0; index < array->size(); ++index) {
      if (auto error = read_channel_field(channel, index, (*array)[index])) {
        return std::unexpected(std::move(*error));
      }
    }
    return channel;
  }
  return std::unexpected(types::invalid_type(types::found_of(value), channel_name));
}

std::optional<std::string> read_field(NewsCfg& cfg, std::size_t index, const boost::json::value& value) {
  switch (index) {
    case 0: return assign_read(cfg.telegram, types::read_list<TgChannel>(value, read_channel));
    case 1: return assign_read(cfg.bwe, types::read_bool(value));
    case 2: return assign_read(cfg.tree, types::read_bool(value));
    case 3: return assign_read(cfg.tree_key, types::read_string(value));
    default: return std::nullopt;
  }
}

}  // namespace

// The settings are built in a local, so an error halfway hands out nothing partly filled. Unlike a
// channel, an empty object or array is accepted and gives the defaults; [[], false] addresses
// telegram and bwe and leaves tree and tree_key as they were.
std::expected<NewsCfg, std::string> NewsCfg::from_value(const boost::json::value& value) {
  NewsCfg cfg;
  if (const auto* object = value.if_object()) {
    for (const auto& member : *object) {
      if (auto error = read_field(cfg, types::key_index(cfg_keys, member.key()), member.value())) {
        return std::unexpected(std::move(*error));
      }
    }
    return cfg;
  }
  if (const auto* array = value.if_array()) {
    if (array->size() > field_count) {
      return std::unexpected(too_long(array->size()));
    }
    for (std::size_t index = 0; index < array->size(); ++index) {
      if (auto error = read_field(cfg, index, (*array)[index])) {
        return std::unexpected(std::move(*error));
      }
    }
    return cfg;
  }
  return std::unexpected(types::invalid_type(types::found_of(value), cfg_name));
}

// A repeated key has to be caught while the text is parsed: a boost::json::object holds each key
// once, so from_value could not see it.
std::expected<NewsCfg, std::string> NewsCfg::read_json(std::string_view text) {
  auto value = types::parse_record_text(text);
  if (!value) {
    return std::unexpected(std::move(value.error()));
  }
  return from_value(*value);
}

std::string NewsCfg::to_json() const {
  types::JsonText json;
  json.begin_object().key("telegram").begin_array();
  for (const auto& channel : telegram) {
    json.begin_object().key("name").str(channel.name).key("role").str(channel.role).end_object();
  }
  json.end_array().key("bwe").boolean(bwe).key("tree").boolean(tree).key("tree_key").str(tree_key).end_object();
  return json.take();
}

// The Tree key is in clear here; reply in the news commands overwrites it with the mask before
// answering.
boost::json::object NewsCfg::to_value() const {
  boost::json::array channels;
  for (const auto& channel : telegram) {
    channels.push_back(boost::json::object{{"name", channel.name}, {"role", channel.role}});
  }
  return {{"telegram", std::move(channels)}, {"bwe", bwe}, {"tree", tree}, {"tree_key", tree_key}};
}

}  // namespace kestrune::news
