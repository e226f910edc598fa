// One user alert definition and its JSON forms: read from an object by key or an array of its fields in order,
// always written as a compact object with the keys in field order. The "alerts" key of the market store holds
// the whole list as one array text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

namespace kestrune::alerts {

struct AlertDef {
  std::string id;
  std::string symbol;
  std::string kind;
  bool enabled = false;
  bool once = false;          // the first firing switches the definition off
  std::int64_t cooldown_s = 0;
  boost::json::object params;  // the kind's parameters, any JSON values
  std::string note;
  std::int64_t last_fired = 0;  // ms since the epoch, 0 when never fired
  std::int64_t fired_count = 0;

  // Fields in declared order; the first six are required.
  static constexpr std::size_t field_count = 10;
  static constexpr std::size_t required_count = 6;
  // 0 to 9 for the field keys in declared order, field_count for any other key.
  static std::size_t field_index(std::string_view key);

  // Either form from a parsed value; the reasons are the command's invalid-argument texts.
  static std::expected<AlertDef, std::string> from_value_ref(const boost::json::value& value);
  static std::expected<AlertDef, std::string> from_value_owned(boost::json::value value);
  // Either form from JSON text, which can also repeat a key: "duplicate field `{}`".
  static std::expected<AlertDef, std::string> read_json(std::string_view text);

  void write_json(std::string& out) const;
  void append_json(std::string& out) const { write_json(out); }
  std::string to_json() const;
  // What write_json writes, for the page's typings of the reply.
  static constexpr std::string_view script_type =
      "{ id: string; symbol: string; kind: string; enabled: boolean; once: boolean; cooldown_s: number; "
      "params: Record<string, unknown>; note: string; last_fired: number; fired_count: number; }";
  boost::json::value to_value() const;

  bool operator==(const AlertDef&) const = default;
};

// The stored list: one JSON array of definitions; an element that fails fails the whole list.
std::expected<std::vector<AlertDef>, std::string> read_alert_defs_json(std::string_view text);
void write_alert_defs_json(std::span<const AlertDef> defs, std::string& out);

}  // namespace kestrune::alerts
