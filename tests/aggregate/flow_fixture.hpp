// Trades for the flow-store tests: one line per trade with the fields that matter.
#pragma once

#include <cstdint>

#include "aggregate/flow_state.hpp"
#include "types/trade.hpp"

namespace kestrune::aggregate {

inline constexpr std::uint8_t buy = 0;
inline constexpr std::uint8_t sell = 1;

inline types::Trade trade_at(std::int64_t ts, double px, double sz, std::uint8_t side,
                             types::VenueId venue = types::VenueId::binance, bool spot = false,
                             std::int64_t id = 0) {
  return types::Trade{.symbol = "BTCUSDT", .px = px, .sz = sz, .ts = ts, .id = id, .spot = spot, .side = side,
                      .venue = venue};
}

// 10:00 UTC of 2024-01-01, a Monday, as the base of most fixtures.
inline constexpr std::int64_t day0 = 1704067200000;
inline constexpr std::int64_t hour_ms = 3600000;
inline constexpr std::int64_t at_10 = day0 + 10 * hour_ms;

}  // namespace kestrune::aggregate
