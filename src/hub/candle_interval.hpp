// The kline intervals the candle store keeps, the one a chart timeframe is built from, and the source key
// under which a venue's candles of one market and symbol are stored.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "types/venue.hpp"

namespace kestrune::hub {

struct BaseInterval {
  std::string_view name;  // the ivl column, e.g. "4h"
  std::int64_t minutes = 1;
  std::int64_t ms() const { return minutes * 60000; }
  bool operator==(const BaseInterval&) const = default;
};

// The largest stored interval that divides the timeframe; "1m" up to 2 minutes (0 and below included).
// Whole weeks other than one week take "1d": the week interval serves only a one-week chart.
BaseInterval base_interval_for(std::int64_t minutes);

// A chart timeframe of 1 minute to four years, else "invalid timeframe {} (expected 1 to {} minutes)".
std::expected<void, std::string> check_chart_timeframe(std::int64_t tf_min);

// "binance:BTCUSDT" for a perpetual market, "binance-spot:BTCUSDT" for spot.
std::string candle_key(types::VenueId venue, bool spot, std::string_view symbol);

}  // namespace kestrune::hub
