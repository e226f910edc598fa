/*
 * Computes the tool coins' klines and trades on request instead of keeping a series.
 * start_tool_coins sets the move's start and the switch, two atomics that later calls read.
 * tool_minute_price gives a minute's price, minute_of makes a one-minute bar of it, tool_bars
 * folds those into longer bars, and trade_at spreads the same volume over the minute's trades.
 * Bars and trades share these prices and volumes, so a change to one side must be made to the
 * other.
 */
#include "tool_coins.hpp"

#include <algorithm>
#include <atomic>

#include "trainer_path.hpp"

namespace kestrune::e2e {
namespace {

constexpr std::int64_t minute_ms = 60'000;
constexpr std::int64_t wiggle_minutes = 10;  // one quiet wave
constexpr std::int64_t trade_step_ms = minute_ms / trades_per_minute;  // a trade id is its time over this

std::atomic<bool> enabled{false};
std::atomic<std::int64_t> move_start{0};

// The % operator takes the sign of its left side, so a negative rest is lifted by one step to
// round down and not toward zero: -1 with a step of 60000 gives -60000.
std::int64_t floor_to(std::int64_t ms, std::int64_t step) {
  const auto rest = ms % step;
  return ms - (rest < 0 ? rest + step : rest);
}

// A triangle wave from -1 to 1 over wiggle_minutes.
double wiggle(std::int64_t minute) {
  // Minute 0 of a wave gives -1, minute 2 gives 2 / 5 * 2 - 1 = -0.2, and minute 5 takes the
  // falling side at its peak of 1.
  const auto phase = minute / minute_ms % wiggle_minutes;
  const double half = wiggle_minutes / 2.0;
  return (phase < half ? phase : wiggle_minutes - phase) / half * 2 - 1;
}

bool in_move(const ToolCoin& coin, std::int64_t minute) {
  return coin.moves && minute >= move_start.load() && minute < move_start.load() + move_minutes * minute_ms;
}

double level(const ToolCoin& coin, std::int64_t minute) {
  if (!coin.moves || minute < move_start.load()) {
    return coin.price;
  }
  // The added minute_ms gives a minute the level at its end: at a price of 1 the move's first
  // minute is at 1.006 and its tenth at 1.06, which min then holds.
  const double done = std::min<double>(1, static_cast<double>(minute - move_start.load() + minute_ms) /
                                              static_cast<double>(move_minutes * minute_ms));
  return coin.price * (1 + move_pct / 100 * done);
}

// A tool coin's minute trades at its one price; a trainer coin's is its path's.
ToolBar minute_of(const ToolCoin& coin, std::int64_t minute) {
  if (coin.trainer) {
    return trainer_minute(minute);
  }
  const double price = tool_minute_price(coin, minute);
  const double volume = coin.daily_volume / 1440;
  return {.open_ms = minute, .open = price, .high = price, .low = price, .close = price, .quote_volume = volume,
          .buy_quote_volume = in_move(coin, minute) ? volume : volume / 2};
}

ToolTrade trade_at(const ToolCoin& coin, std::int64_t id) {
  const auto time_ms = id * trade_step_ms;
  const auto minute = floor_to(time_ms, minute_ms);
  const auto index = (time_ms - minute) / trade_step_ms;
  const double price = tool_minute_price(coin, minute);
  // At 20 000 000 a day a trade is worth about 3472, or 1736 units at a price of 2. Outside the
  // move the odd indexes sell, so two of four trades are bought, matching the half in minute_of.
  return {.id = id,
          .time_ms = time_ms,
          .price = price,
          .qty = coin.daily_volume / 1440 / trades_per_minute / price,
          .buyer_maker = !in_move(coin, minute) && index % 2 == 1};
}

}  // namespace

void start_tool_coins(bool on, std::int64_t start_ms) {
  // Stored before the switch, so a reader that finds the coins newly on also finds their move's
  // start.
  move_start = floor_to(start_ms, minute_ms) - move_before_start_ms;
  enabled = on;
}

std::span<const ToolCoin> served_tool_coins() {
  return enabled.load() ? std::span<const ToolCoin>(tool_coins) : std::span<const ToolCoin>();
}

const ToolCoin* find_tool_coin(std::string_view symbol) { return find_coin_in(served_tool_coins(), symbol); }

const ToolCoin* find_coin_in(std::span<const ToolCoin> coins, std::string_view symbol) {
  for (const auto& coin : coins) {
    if (coin.symbol == symbol) {
      return &coin;
    }
  }
  return nullptr;
}

std::int64_t move_start_ms() { return move_start.load(); }

double tool_minute_price(const ToolCoin& coin, std::int64_t minute_ms_value) {
  if (coin.trainer) {
    return trainer_minute(minute_ms_value).close;
  }
  const auto minute = floor_to(minute_ms_value, minute_ms);
  // The move's minutes skip the wave, which keeps the rise straight.
  const double quiet = in_move(coin, minute) ? 0 : quiet_pct / 100 * wiggle(minute);
  return level(coin, minute) * (1 + quiet);
}

std::vector<ToolBar> tool_bars(const ToolCoin& coin, std::int64_t bar_ms, std::int64_t from_ms, std::int64_t to_ms,
                               std::size_t limit, std::int64_t now_ms) {
  const auto last = floor_to(std::min(to_ms, now_ms), bar_ms);
  const auto oldest = floor_to(coin.trainer ? trainer_listing_ms() : now_ms - tool_history_ms, bar_ms);
  // A from_ms inside a bar rounds up to the next opening; a negative one counts limit - 1 bars
  // back from the last.
  auto first = from_ms < 0 ? last - static_cast<std::int64_t>(limit - 1) * bar_ms : floor_to(from_ms + bar_ms - 1, bar_ms);
  first = std::max(first, oldest);
  std::vector<ToolBar> bars;
  for (auto open = first; open <= last && bars.size() < limit; open += bar_ms) {
    ToolBar bar{.open_ms = open, .open = minute_of(coin, open).open};
    bar.high = bar.low = bar.open;
    // The running bar stops at the minute of now_ms: an hour opened at 10:00 and read at 10:20:30
    // folds 21 minutes, the last at full volume.
    for (auto minute = open; minute < open + bar_ms && minute <= now_ms; minute += minute_ms) {
      const auto part = minute_of(coin, minute);
      bar.high = std::max(bar.high, part.high);
      bar.low = std::min(bar.low, part.low);
      bar.close = part.close;
      bar.quote_volume += part.quote_volume;
      bar.buy_quote_volume += part.buy_quote_volume;
    }
    bars.push_back(bar);
  }
  return bars;
}

std::vector<ToolTrade> tool_trades_from_id(const ToolCoin& coin, std::int64_t from_id, std::size_t limit,
                                           std::int64_t now_ms) {
  const auto oldest = floor_to(now_ms - tool_history_ms, minute_ms) / trade_step_ms;
  std::vector<ToolTrade> trades;
  // Ids rise with time, so the first trade after now_ms ends the list. An id from before the
  // history starts at oldest.
  for (auto id = std::max(from_id, oldest); trades.size() < limit; ++id) {
    const auto trade = trade_at(coin, id);
    if (trade.time_ms > now_ms) {
      break;
    }
    trades.push_back(trade);
  }
  return trades;
}

std::vector<ToolTrade> tool_trades_between(const ToolCoin& coin, std::int64_t from_ms, std::int64_t to_ms,
                                           std::size_t limit, std::int64_t now_ms) {
  // Rounds up to the first trade at or after from_ms: both 1 and 15 000 give id 1, the trade at 15
  // 000 ms.
  const auto first_id = floor_to(from_ms + trade_step_ms - 1, trade_step_ms) / trade_step_ms;
  return tool_trades_from_id(coin, first_id, limit, std::min(now_ms, to_ms));
}

}  // namespace kestrune::e2e
