/*
 * Keeps the hub's settings within their ranges on both ways in. New settings from a caller are
 * refused when out of range, while stored ones are pulled into range so that a start never fails
 * on them. The cell changes the value in memory only after the store has taken it.
 */
#include "hub/hub_settings.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "store/store.hpp"
#include "types/checked_math.hpp"

namespace kestrune::hub {

// Bounds themselves are accepted. The checks run in order and the first failure is the one
// reported, so a caller with two bad fields hears of the second only after mending the first.
std::expected<void, std::string> check_settings(const types::Settings& settings) {
  if (settings.retention_days < min_retention_days || settings.retention_days > max_retention_days) {
    return std::unexpected(fmt::format("retention_days {} out of range (expected {}..{})", settings.retention_days,
                                       min_retention_days, max_retention_days));
  }
  if (settings.max_symbols < min_max_symbols || settings.max_symbols > max_max_symbols) {
    return std::unexpected(fmt::format("max_symbols {} out of range (expected {}..{})", settings.max_symbols,
                                       min_max_symbols, max_max_symbols));
  }
  if (settings.session_off_ms < -max_session_off_ms || settings.session_off_ms > max_session_off_ms) {
    return std::unexpected(fmt::format("session_off_ms {} out of range (expected {}..{})", settings.session_off_ms,
                                       -max_session_off_ms, max_session_off_ms));
  }
  return {};
}

// Each field is clamped by itself: a retention of 0 becomes 1, one of 5000 becomes 3650, and a
// session offset of -86400000 becomes -86399999.
types::Settings clamp_settings(types::Settings settings) {
  settings.retention_days = std::clamp(settings.retention_days, min_retention_days, max_retention_days);
  settings.max_symbols = std::clamp(settings.max_symbols, min_max_symbols, max_max_symbols);
  settings.session_off_ms = std::clamp(settings.session_off_ms, -max_session_off_ms, max_session_off_ms);
  return settings;
}

types::Settings settings_from_stored(const std::optional<std::string>& text) {
  if (!text) {
    return {};
  }
  auto stored = types::Settings::from_json(*text);
  return stored ? clamp_settings(*stored) : types::Settings{};
}

// With now at 1000000000 and 3 days kept, the cut-off is 1000000000 - 259200000 = 740800000.
std::int64_t retention_cutoff(std::int64_t now_ms, std::int64_t retention_days) {
  return types::sat_sub(now_ms, types::sat_mul(retention_days, day_ms));
}

std::expected<void, std::string> SettingsCell::set(types::Settings settings) {
  if (auto checked = check_settings(settings); !checked) {
    return checked;
  }
  // Stored first: settings the store did not take would be gone after a restart.
  return settings_.with([&](types::Settings& current) -> std::expected<void, std::string> {
    // The write and the replacement share one hold of the lock, so two concurrent calls cannot
    // leave the store with one caller's settings and memory with the other's.
    auto stored = store_.kv_set("settings", settings.to_json());
    if (stored) {
      current = settings;
    }
    return stored;
  });
}

}  // namespace kestrune::hub
