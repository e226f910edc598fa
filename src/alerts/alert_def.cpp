#include "alerts/alert_def.hpp"

#include <array>
#include <bitset>
#include <optional>

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include "types/json_read.hpp"
#include "types/json_write.hpp"

namespace kestrune::alerts {
namespace {

constexpr std::array<std::string_view, AlertDef::field_count> alert_def_keys{
    "id", "symbol", "kind", "enabled", "once", "cooldown_s", "params", "note", "last_fired", "fired_count"};
constexpr std::string_view alert_def_name = "struct AlertDef";

template <class T>
std::optional<std::string> assign_read(T& field, std::expected<T, std::string> read) {
  if (!read) {
    return std::move(read.error());
  }
  field = std::move(*read);
  return std::nullopt;
}

std::expected<boost::json::object, std::string> read_params(const boost::json::value& value) {
  if (const auto* object = value.if_object()) {
    return *object;
  }
  return std::unexpected(types::invalid_type(types::found_of(value), "a map"));
}

// Reads one field's value into the record; the error is the value rule's.
std::optional<std::string> read_field(AlertDef& def, std::size_t index, const boost::json::value& value) {
  switch (index) {
    case 0: return assign_read(def.id, types::read_string(value));
    case 1: return assign_read(def.symbol, types::read_string(value));
    case 2: return assign_read(def.kind, types::read_string(value));
    case 3: return assign_read(def.enabled, types::read_bool(value));
    case 4: return assign_read(def.once, types::read_bool(value));
    case 5: return assign_read(def.cooldown_s, types::read_i64(value));
    case 6: return assign_read(def.params, read_params(value));
    case 7: return assign_read(def.note, types::read_string(value));
    case 8: return assign_read(def.last_fired, types::read_i64(value));
    case 9: return assign_read(def.fired_count, types::read_i64(value));
    default: return std::nullopt;
  }
}

std::expected<AlertDef, std::string> read_object(const boost::json::object& object) {
  AlertDef def;
  std::bitset<AlertDef::field_count> seen;
  for (const auto& member : object) {
    const auto index = AlertDef::field_index(member.key());
    if (index == AlertDef::field_count) {
      continue;
    }
    if (auto error = read_field(def, index, member.value())) {
      return std::unexpected(std::move(*error));
    }
    seen.set(index);
  }
  for (std::size_t index = 0; index < AlertDef::required_count; ++index) {
    if (!seen.test(index)) {
      return std::unexpected(fmt::format("missing field `{}`", alert_def_keys[index]));
    }
  }
  return def;
}

std::expected<AlertDef, std::string> read_array(const boost::json::array& array) {
  if (array.size() < AlertDef::required_count) {
    return std::unexpected(
        fmt::format("invalid length {}, expected {} with {} elements", array.size(), alert_def_name, AlertDef::field_count));
  }
  if (array.size() > AlertDef::field_count) {
    return std::unexpected(fmt::format("invalid length {}, expected fewer elements in array", array.size()));
  }
  AlertDef def;
  for (std::size_t index = 0; index < array.size(); ++index) {
    if (auto error = read_field(def, index, array[index])) {
      return std::unexpected(std::move(*error));
    }
  }
  return def;
}

// What a parsed value cannot show: a field key given twice in one record of the text. Walks the text once and
// stops at the first repeat, or at a syntax error, with the reader's position.
class RepeatedFieldHandler {
public:
  static constexpr std::size_t max_object_size = boost::json::object::max_size();
  static constexpr std::size_t max_array_size = boost::json::array::max_size();
  static constexpr std::size_t max_key_size = boost::json::string::max_size();
  static constexpr std::size_t max_string_size = boost::json::string::max_size();

  // Records are the containers at this depth: 1 for a single record, 2 for the elements of a list.
  explicit RepeatedFieldHandler(std::size_t record_depth) : record_depth_(record_depth) {}

  std::optional<std::string> repeated;

  bool on_document_begin(boost::json::error_code&) { return true; }
  bool on_document_end(boost::json::error_code&) { return true; }
  bool on_object_begin(boost::json::error_code&) {
    if (++depth_ == record_depth_) {
      seen_.reset();
    }
    return true;
  }
  bool on_object_end(std::size_t, boost::json::error_code&) {
    --depth_;
    return true;
  }
  bool on_array_begin(boost::json::error_code&) {
    ++depth_;
    return true;
  }
  bool on_array_end(std::size_t, boost::json::error_code&) {
    --depth_;
    return true;
  }
  bool on_key_part(boost::json::string_view part, std::size_t, boost::json::error_code&) {
    if (depth_ == record_depth_) {
      key_.append(part.data(), part.size());
    }
    return true;
  }
  bool on_key(boost::json::string_view part, std::size_t, boost::json::error_code& ec) {
    if (depth_ != record_depth_) {
      return true;
    }
    key_.append(part.data(), part.size());
    const auto index = AlertDef::field_index(key_);
    key_.clear();
    if (index == AlertDef::field_count) {
      return true;
    }
    if (seen_.test(index)) {
      repeated = fmt::format("duplicate field `{}`", alert_def_keys[index]);
      ec = boost::json::error::exception;
      return false;
    }
    seen_.set(index);
    return true;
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
  std::size_t record_depth_;
  std::size_t depth_ = 0;
  std::bitset<AlertDef::field_count> seen_;
  std::string key_;
};

std::string at_position(std::string_view text, std::size_t offset) {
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
  return fmt::format(" at line {} column {}", line, column);
}

// Stored params may nest this deep, counted over the whole text.
boost::json::parse_options stored_text_options() {
  boost::json::parse_options options;
  options.max_depth = 128;
  return options;
}

// The text parsed, once no record in it repeats a field key.
std::expected<boost::json::value, std::string> parse_records_text(std::string_view text, std::size_t record_depth) {
  boost::json::basic_parser<RepeatedFieldHandler> parser(stored_text_options(), record_depth);
  boost::json::error_code ec;
  const auto consumed = parser.write_some(/*more=*/false, text.data(), text.size(), ec);
  if (auto& repeated = parser.handler().repeated) {
    return std::unexpected(*repeated + at_position(text, consumed));
  }
  if (ec) {
    return std::unexpected(ec.message() + at_position(text, consumed));
  }
  if (consumed < text.size()) {
    return std::unexpected("trailing characters" + at_position(text, consumed));
  }
  return boost::json::parse(text, {}, stored_text_options());
}

}  // namespace

std::size_t AlertDef::field_index(std::string_view key) {
  for (std::size_t index = 0; index < field_count; ++index) {
    if (alert_def_keys[index] == key) {
      return index;
    }
  }
  return field_count;
}

std::expected<AlertDef, std::string> AlertDef::from_value_ref(const boost::json::value& value) {
  if (const auto* object = value.if_object()) {
    return read_object(*object);
  }
  if (const auto* array = value.if_array()) {
    return read_array(*array);
  }
  return std::unexpected(types::invalid_type(types::found_of(value), alert_def_name));
}

std::expected<AlertDef, std::string> AlertDef::from_value_owned(boost::json::value value) {
  return from_value_ref(value);
}

std::expected<AlertDef, std::string> AlertDef::read_json(std::string_view text) {
  auto value = parse_records_text(text, /*record_depth=*/1);
  if (!value) {
    return std::unexpected(std::move(value.error()));
  }
  return from_value_ref(*value);
}

void AlertDef::write_json(std::string& out) const {
  types::JsonText json;
  json.begin_object()
      .key("id").str(id)
      .key("symbol").str(symbol)
      .key("kind").str(kind)
      .key("enabled").boolean(enabled)
      .key("once").boolean(once)
      .key("cooldown_s").i64(cooldown_s)
      .key("params").value(boost::json::value(params))
      .key("note").str(note)
      .key("last_fired").i64(last_fired)
      .key("fired_count").i64(fired_count)
      .end_object();
  out += json.take();
}

std::string AlertDef::to_json() const {
  std::string out;
  write_json(out);
  return out;
}

boost::json::value AlertDef::to_value() const {
  return boost::json::object{{"id", id},
                             {"symbol", symbol},
                             {"kind", kind},
                             {"enabled", enabled},
                             {"once", once},
                             {"cooldown_s", cooldown_s},
                             {"params", params},
                             {"note", note},
                             {"last_fired", last_fired},
                             {"fired_count", fired_count}};
}

std::expected<std::vector<AlertDef>, std::string> read_alert_defs_json(std::string_view text) {
  auto value = parse_records_text(text, /*record_depth=*/2);
  if (!value) {
    return std::unexpected(std::move(value.error()));
  }
  const auto* list = value->if_array();
  if (list == nullptr) {
    return std::unexpected(types::invalid_type(types::found_of(*value), "a sequence"));
  }
  std::vector<AlertDef> defs;
  defs.reserve(list->size());
  for (const auto& element : *list) {
    auto def = AlertDef::from_value_ref(element);
    if (!def) {
      return std::unexpected(std::move(def.error()));
    }
    defs.push_back(std::move(*def));
  }
  return defs;
}

void write_alert_defs_json(std::span<const AlertDef> defs, std::string& out) {
  out += '[';
  for (std::size_t index = 0; index < defs.size(); ++index) {
    if (index > 0) {
      out += ',';
    }
    defs[index].write_json(out);
  }
  out += ']';
}

}  // namespace kestrune::alerts
