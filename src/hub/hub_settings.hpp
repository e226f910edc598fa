// The hub's settings: the ranges set_settings accepts, the clamping of stored values, the retention cut-off and
// the cell that holds them while the program runs.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "hub/locked.hpp"
#include "types/settings.hpp"

namespace kestrune::store {
class Store;
}

namespace kestrune::hub {

inline constexpr std::int64_t day_ms = 86400000;
inline constexpr std::int64_t min_retention_days = 1;
inline constexpr std::int64_t max_retention_days = 3650;
inline constexpr std::uint64_t min_max_symbols = 1;
inline constexpr std::uint64_t max_max_symbols = 1000;
// The session boundary lies strictly within one day of 00:00 UTC.
inline constexpr std::int64_t max_session_off_ms = day_ms - 1;

// A retention of 0 or less would drop every trade at ingest and delete every stored one at the next prune.
std::expected<void, std::string> check_settings(const types::Settings& settings);

// Out-of-range values pulled to the nearest bound.
types::Settings clamp_settings(types::Settings settings);

// The stored "settings" text read and clamped; the defaults when it is absent or does not read.
types::Settings settings_from_stored(const std::optional<std::string>& text);

// now − retention_days days, saturating at the ends of the time line.
std::int64_t retention_cutoff(std::int64_t now_ms, std::int64_t retention_days);

// The settings in force, under their own lock: read whole, replaced whole once checked, and stored each time.
class SettingsCell {
public:
  static constexpr std::string_view state_name = "h";

  // `store` must outlive the cell.
  SettingsCell(store::Store& store, types::Settings initial) : store_(store), settings_(initial) {}

  types::Settings get() const { return settings_.copy(); }
  // Refuses values out of range with a plain message; otherwise stores them under "settings" and, once
  // stored, puts them in force. A failed write answers the store's text and keeps the settings in force.
  std::expected<void, std::string> set(types::Settings settings);

private:
  store::Store& store_;
  Locked<types::Settings> settings_;
};

}  // namespace kestrune::hub
