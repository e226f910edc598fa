// The sixteen thresholds of the footprint signal detector, as the page and the analyzer send them, with the
// fingerprint and debug text that key the detector caches.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

namespace kestrune::aggregate {

// Bar counts above this are read as this: it lies past any range a bar reader answers, so a larger count
// changes nothing but could overflow the arithmetic built on it.
inline constexpr std::uint64_t max_signal_bar_count = 100000;

struct SignalConfig {
  double imb_ratio = 3.0;
  double zero_floor = 1e-9;
  double min_cell_mult = 0.5;
  std::uint32_t stack_min = 3;
  double absorb_mult = 4.0;
  double absorb_band = 0.35;
  std::int64_t absorb_max_progress_rows = 2;
  std::int64_t absorb_reject_rows = 2;
  double div_mult = 1.0;
  std::uint64_t swing_lookback = 10;
  double exhaust_frac = 0.15;
  double ua_min_frac = 0.25;
  double naked_poc_pct = 0.8;
  std::uint64_t stats_window = 100;
  std::uint64_t min_warmup = 10;
  std::uint64_t fade_after_bars = 30;

  // An object by field name (unknown keys skipped, absent fields at their defaults) or an array in field order
  // of at most sixteen elements. Only the text form can see a key given twice.
  static std::expected<SignalConfig, std::string> from_value(const boost::json::value& value);
  static std::expected<SignalConfig, std::string> from_json(std::string_view text);
  // The name command arguments read records by.
  static std::expected<SignalConfig, std::string> from_value_ref(const boost::json::value& value) {
    return from_value(value);
  }
  // null gives none.
  static std::expected<std::optional<SignalConfig>, std::string> read(const boost::json::value& value);

  // Compact JSON, fields in declared order.
  std::string to_json() const;
  // SipHash-1-3 of to_json() and one 0xFF byte.
  std::uint64_t fingerprint() const;
  // SignalConfig { imb_ratio: 3.0, zero_floor: 1e-9, ... }
  std::string debug_text() const;

  bool operator==(const SignalConfig&) const = default;
};

}  // namespace kestrune::aggregate
