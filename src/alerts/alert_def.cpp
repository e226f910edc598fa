/*
 * Turns alert definitions into JSON and back. Text is first parsed into a JSON value,
 * from_value_ref then picks the object or the array reader, and both hand single values to
 * read_field by position. The key table, the switch in read_field and the declared order of the
 * struct must agree, because the position is all that ties them together. Reading stops at the
 * first error and returns its text, never a half-filled record.
 */
#include "alerts/alert_def.hpp"

#include <array>
#include <bitset>
#include <optional>

#include <fmt/format.h>

#include "types/json_read.hpp"
#include "types/json_write.hpp"
#include "types/record_text.hpp"

namespace kestrune::alerts {
namespace {

using types::assign_read;

// The place in this table is the field index used by the switch, the seen bits and the array form.
// Required keys come first, so an optional field can only be added behind them.
constexpr std::array<std::string_view, AlertDef::field_count> alert_def_keys{
    "id", "symbol", "kind", "enabled", "once", "cooldown_s", "params", "note", "last_fired", "fired_count"};
constexpr std::string_view alert_def_name = "struct AlertDef";

// Copies the object whole without checking its members against the alert's kind. Anything else,
// null included, is an error.
std::expected<boost::json::object, std::string> read_params(const boost::json::value& value) {
  if (const auto* object = value.if_object()) {
    return *object;
  }
  return std::unexpected(types::invalid_type(types::found_of(value), "a map"));
}

// Reads one field's value into the record; the error is the value rule's.
std::optional<std::string> read_field(AlertDef& def, std::size_t index, const boost::json::value& value) {
  // An empty result means success, so the default case counts as success too. Neither caller
  // reaches it: the object reader skips unknown keys and the array reader refuses surplus
  // elements.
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
      // Unknown keys are skipped, not refused, so a text with additional members still loads.
      continue;
    }
    if (auto error = read_field(def, index, member.value())) {
      return std::unexpected(std::move(*error));
    }
    seen.set(index);
  }
  // Reports the first gap in declared order, whatever the order in the input: with only "id" and
  // "kind" present, bits 0 and 2 are set and the error names `symbol`. Absent optional fields keep
  // the struct's defaults.
  for (std::size_t index = 0; index < AlertDef::required_count; ++index) {
    if (!seen.test(index)) {
      return std::unexpected(fmt::format("missing field `{}`", alert_def_keys[index]));
    }
  }
  return def;
}

std::expected<AlertDef, std::string> read_array(const boost::json::array& array) {
  // An array has no keys, so only fields at the end can be left out: 6 to 10 elements are
  // accepted, and with 7 the note, last_fired and fired_count keep their defaults.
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

}  // namespace

std::size_t AlertDef::field_index(std::string_view key) { return types::key_index(alert_def_keys, key); }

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
  // Depth 1 is for a text that is itself the record; read_alert_defs_json passes 2 because its
  // records lie inside an array.
  auto value = types::parse_record_text(text, alert_def_keys, /*record_depth=*/1);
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
  // Appends and leaves earlier content alone, which lets write_alert_defs_json build the whole
  // list in one string.
  out += json.take();
}

std::string AlertDef::to_json() const {
  std::string out;
  write_json(out);
  return out;
}

// Builds the same keys in the same order as write_json, so a new field has to be added to both.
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
  auto value = types::parse_record_text(text, alert_def_keys, /*record_depth=*/2);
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
    // Each element may use either form, so one list can mix objects and arrays.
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
    // The comma goes before every element but the first, so an empty list becomes "[]".
    if (index > 0) {
      out += ',';
    }
    defs[index].write_json(out);
  }
  out += ']';
}

}  // namespace kestrune::alerts
