// Candles of the fake symbols over the last hours before now, so a chart has history to draw before the
// streamed trades: every candle's range is the scripted trades' band, its open and close are scripted prices.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "fake_symbols.hpp"

namespace kestrune::e2e {

struct FakeCandle {
  std::int64_t open_ms = 0;
  std::int64_t close_ms = 0;  // the candle's last millisecond
  std::int64_t open_ticks = 0;
  std::int64_t high_ticks = 0;
  std::int64_t low_ticks = 0;
  std::int64_t close_ticks = 0;
  std::int64_t lots = 0;
  std::int64_t buy_lots = 0;
  std::int64_t trades = 0;
};

inline constexpr std::int64_t candle_history_ms = 4 * 3'600'000;

// "1m" is 60000, "4h" 14400000, "1d" 86400000; none for an interval the fake does not know.
std::optional<std::int64_t> interval_ms(std::string_view interval);

// The candles opening in [from_ms, to_ms], from the first on, at most `limit`; none open before
// candle_history_ms ago or after now.
std::vector<FakeCandle> fake_candles(const FakeSymbol& symbol, std::int64_t bar_ms, std::int64_t from_ms,
                                     std::int64_t to_ms, std::size_t limit, std::int64_t now_ms);

}  // namespace kestrune::e2e
