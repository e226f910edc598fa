/*
 * Builds candles on demand from scripted trades, with nothing stored between calls. A request's
 * interval text becomes a bar length through interval_ms; fake_candles then clips the asked window
 * to the recent history and walks it bar by bar. The trades behind a candle follow from its
 * symbol, opening time and bar length alone, so asking again for the same bar gives the same
 * candle.
 */
#include "fake_candles.hpp"

#include <algorithm>
#include <charconv>

namespace kestrune::e2e {
namespace {

// Candles draw from their own script, apart from any venue's streams.
constexpr std::uint64_t candle_seed = 0;
constexpr std::int64_t trades_per_candle = 8;

// C++ division truncates toward zero, so a negative time needs its remainder lifted: -1 with a
// step of 60000 gives -60000, not 0.
std::int64_t floor_to(std::int64_t ms, std::int64_t step) {
  const auto rest = ms % step;
  return ms - (rest < 0 ? rest + step : rest);
}

FakeCandle candle_at(const FakeSymbol& symbol, std::int64_t open_ms, std::int64_t bar_ms) {
  const StreamKey key{.venue = types::VenueId::binance, .spot = false, .symbol = std::string(symbol.symbol)};
  // The bar's number since the epoch picks its trades, so neighbouring bars draw from separate
  // runs: a 60000 ms bar opening at 120000 is number 2 and takes trades 16 to 23.
  const auto first = open_ms / bar_ms * trades_per_candle;
  FakeCandle candle{.open_ms = open_ms,
                    .close_ms = open_ms + bar_ms - 1,
                    .high_ticks = symbol.base_ticks + max_tick_offset,
                    .low_ticks = symbol.base_ticks - max_tick_offset,
                    .trades = trades_per_candle};
  for (std::int64_t index = 0; index < trades_per_candle; ++index) {
    const auto trade = scripted_trade(candle_seed, key, first + index);
    candle.open_ticks = index == 0 ? trade.price_ticks : candle.open_ticks;
    candle.close_ticks = trade.price_ticks;
    candle.lots += trade.lots;
    // A trade whose buyer was the maker was started by the seller, so it adds to lots but not to
    // buy_lots.
    candle.buy_lots += trade.buyer_maker ? 0 : trade.lots;
  }
  return candle;
}

}  // namespace

std::optional<std::int64_t> interval_ms(std::string_view interval) {
  if (interval.size() < 2) {
    return std::nullopt;
  }
  std::int64_t count = 0;
  const auto digits = interval.substr(0, interval.size() - 1);
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  // The digits must fill the whole text before the unit: "1.5h" stops at the dot and is refused,
  // as are "0m" and "-1m" by the count check.
  if (error != std::errc{} || end != digits.data() + digits.size() || count <= 0) {
    return std::nullopt;
  }
  switch (interval.back()) {
    case 'm':
      return count * 60'000;
    case 'h':
      return count * 3'600'000;
    case 'd':
      return count * 86'400'000;
    default:
      return std::nullopt;
  }
}

std::vector<FakeCandle> fake_candles(const FakeSymbol& symbol, std::int64_t bar_ms, std::int64_t from_ms,
                                     std::int64_t to_ms, std::size_t limit, std::int64_t now_ms) {
  std::vector<FakeCandle> candles;
  // Rounding down lets a bar longer than the history still appear: at 10:00 UTC a "1d" bar gives
  // the candle opened at 00:00.
  const auto first = std::max(floor_to(now_ms - candle_history_ms, bar_ms), from_ms);
  const auto last = std::min(to_ms, now_ms);
  // Rounds the start up to a bar's opening: with 60000 ms bars, 60001 starts at 120000 while 60000
  // stays.
  for (auto open = floor_to(first + bar_ms - 1, bar_ms); open <= last && candles.size() < limit; open += bar_ms) {
    candles.push_back(candle_at(symbol, open, bar_ms));
  }
  return candles;
}

}  // namespace kestrune::e2e
