#include "unlocks/record_slots.hpp"

#include <optional>
#include <set>

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include "types/json_read.hpp"

namespace kestrune::unlocks {
namespace {

std::string at_offset(std::string_view text, std::size_t offset, std::string message) {
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t index = 0; index < offset && index < text.size(); ++index) {
    if (text[index] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return fmt::format("{} at line {} column {}", message, line, column);
}

// SAX pass that only watches the keys of every object.
class KeyWatch {
public:
  static constexpr std::size_t max_object_size = boost::json::object::max_size();
  static constexpr std::size_t max_array_size = boost::json::array::max_size();
  static constexpr std::size_t max_key_size = boost::json::string::max_size();
  static constexpr std::size_t max_string_size = boost::json::string::max_size();

  std::optional<std::string> failure;

  bool on_document_begin(boost::json::error_code&) { return true; }
  bool on_document_end(boost::json::error_code&) { return true; }
  bool on_object_begin(boost::json::error_code&) {
    keys_.emplace_back();
    return true;
  }
  bool on_object_end(std::size_t, boost::json::error_code&) {
    keys_.pop_back();
    return true;
  }
  bool on_array_begin(boost::json::error_code&) { return true; }
  bool on_array_end(std::size_t, boost::json::error_code&) { return true; }
  bool on_key_part(boost::json::string_view part, std::size_t, boost::json::error_code&) {
    key_.append(part.data(), part.size());
    return true;
  }
  bool on_key(boost::json::string_view part, std::size_t, boost::json::error_code& ec) {
    key_.append(part.data(), part.size());
    const bool fresh = keys_.back().insert(key_).second;
    if (!fresh) {
      failure = fmt::format("duplicate field `{}`", key_);
      ec = boost::json::error::exception;
    }
    key_.clear();
    return fresh;
  }
  bool on_string_part(boost::json::string_view, std::size_t, boost::json::error_code&) { return true; }
  bool on_string(boost::json::string_view, std::size_t, boost::json::error_code&) { return true; }
  bool on_number_part(boost::json::string_view, boost::json::error_code&) { return true; }
  bool on_int64(std::int64_t, boost::json::string_view, boost::json::error_code&) { return true; }
  bool on_uint64(std::uint64_t, boost::json::string_view, boost::json::error_code&) { return true; }
  bool on_double(double, boost::json::string_view, boost::json::error_code&) { return true; }
  bool on_bool(bool, boost::json::error_code&) { return true; }
  bool on_null(boost::json::error_code&) { return true; }
  bool on_comment_part(boost::json::string_view, boost::json::error_code&) { return true; }
  bool on_comment(boost::json::string_view, boost::json::error_code&) { return true; }

private:
  std::vector<std::set<std::string, std::less<>>> keys_;
  std::string key_;
};

}  // namespace

std::expected<std::vector<const boost::json::value*>, std::string> read_slots(const boost::json::value& value,
                                                                             const SlotSpec& spec) {
  std::vector<const boost::json::value*> slots(spec.fields.size(), nullptr);
  if (const auto* object = value.if_object()) {
    for (std::size_t index = 0; index < spec.fields.size(); ++index) {
      slots[index] = object->if_contains(spec.fields[index].name);
    }
    for (std::size_t index = 0; index < spec.fields.size(); ++index) {
      if (!slots[index] && spec.fields[index].required) {
        return std::unexpected(fmt::format("missing field `{}`", spec.fields[index].name));
      }
    }
    return slots;
  }
  const auto* array = value.if_array();
  if (!array) {
    return std::unexpected(types::invalid_type(types::found_of(value), spec.record));
  }
  if (array->size() > spec.fields.size()) {
    return std::unexpected(fmt::format("invalid length {}, expected fewer elements in array", array->size()));
  }
  for (std::size_t index = array->size(); index < spec.fields.size(); ++index) {
    if (spec.fields[index].required) {
      return std::unexpected(
          fmt::format("invalid length {}, expected {} with {} elements", index, spec.record, spec.fields.size()));
    }
  }
  for (std::size_t index = 0; index < array->size(); ++index) {
    slots[index] = &(*array)[index];
  }
  return slots;
}

std::expected<boost::json::value, std::string> parse_record_text(std::string_view text) {
  boost::json::basic_parser<KeyWatch> watch(boost::json::parse_options{});
  boost::json::error_code ec;
  const auto consumed = watch.write_some(/*more=*/false, text.data(), text.size(), ec);
  if (watch.handler().failure) {
    return std::unexpected(at_offset(text, consumed, std::move(*watch.handler().failure)));
  }
  if (ec) {
    return std::unexpected(at_offset(text, consumed, ec.message()));
  }
  if (consumed < text.size()) {
    return std::unexpected(at_offset(text, consumed, "trailing characters"));
  }
  return boost::json::parse(text, ec);
}

std::string at_end_of(std::string_view text, std::string message) {
  return at_offset(text, text.size(), std::move(message));
}

}  // namespace kestrune::unlocks
