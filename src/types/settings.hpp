// The market hub's user settings, stored as JSON under the key "settings" and sent by set_settings.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

namespace kestrune::types {

struct Settings {
  std::int64_t session_off_ms = 0;  // daily session boundary after 00:00 UTC
  std::int64_t retention_days = 3;
  std::uint64_t max_symbols = 30;

  // An object by field name or the array [session_off_ms, retention_days, max_symbols]; all fields required,
  // no range checks beyond the field types.
  static std::expected<Settings, std::string> from_json(std::string_view text);
  static std::expected<Settings, std::string> from_value_ref(const boost::json::value& value);
  static std::expected<Settings, std::string> from_value_owned(boost::json::value value);

  std::string to_json() const;  // {"session_off_ms":..,"retention_days":..,"max_symbols":..}
  // What to_json writes, for the page's typings of the reply.
  static constexpr std::string_view script_type =
      "{ session_off_ms: number; retention_days: number; max_symbols: number; }";
  boost::json::value to_value() const;

  bool operator==(const Settings&) const = default;
};

}  // namespace kestrune::types
