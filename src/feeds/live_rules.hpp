// The user's thresholds of the overview's market alerts, one set in force per process, stored under "feeds_live".
// Read from an object (every key optional, unknown keys ignored) or an array of at most twelve values in field
// order; written as an object in field order.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

namespace kestrune::feeds {

inline constexpr std::string_view live_rules_key = "feeds_live";

struct LiveRules {
  double price_1m_pct = 3;
  double price_5m_pct = 6;
  double vol_mult = 10;
  double vol_min_usd = 300000;
  double funding_pct = 0.3;
  double oi_5m_pct = 5;
  double ls_high = 3.5;
  double ls_low = 0.4;
  double min_vol24_usd = 2000000;
  double cooldown_min = 10;
  bool include_tradfi = false;
  std::uint64_t sweep_top = 100;

  // Fails with the reader's message ("struct LiveRules" names the expected type).
  static std::expected<LiveRules, std::string> from_value(const boost::json::value& value);
  // The stored text, where a key given twice also fails.
  static std::expected<LiveRules, std::string> from_text(std::string_view text);

  // The stored text and the reply: all twelve keys in field order.
  std::string to_json() const;
  // What to_json writes, for the page's typings of the reply.
  static constexpr std::string_view script_type =
      "{ price_1m_pct: number; price_5m_pct: number; vol_mult: number; vol_min_usd: number; funding_pct: number; "
      "oi_5m_pct: number; ls_high: number; ls_low: number; min_vol24_usd: number; cooldown_min: number; "
      "include_tradfi: boolean; sweep_top: number; }";

  // cooldown_min in whole milliseconds, truncated and saturated; not a number gives 0.
  std::int64_t cooldown_ms() const;

  bool operator==(const LiveRules&) const = default;
};

}  // namespace kestrune::feeds
