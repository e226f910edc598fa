/*
 * Samples the market once a second and, once a minute has closed, judges it: when the median
 * one-hour change over the coins is at or below a threshold, a flush is on, and coins with a low
 * RSI and a sharp recent move give signals. A scan judges the closed minute before it adds the
 * current prices, so the judged bars hold no later sample. Bars, RSI averages, cooldowns and the
 * running flush live in one FlushState. The events a scan returns are stored, logged and emitted
 * after the state's callback has returned.
 */
#include "feeds/flush_detector.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>

#include <boost/asio/this_coro.hpp>
#include <boost/json/value.hpp>
#include <fmt/format.h>

#include "feeds/feed_hub.hpp"
#include "feeds/feed_state.hpp"
#include "log/log.hpp"
#include "net/runtime/interval.hpp"
#include "store/store.hpp"
#include "types/json_write.hpp"

namespace kestrune::feeds {
namespace {

// A longer gap (a stall, a suspended machine, a clock jump) leaves bars that no longer describe the market.
constexpr std::int64_t gap_reset_s = 90;
constexpr std::int64_t change_window_min = 60;
// The newest bar of a change may lag the minute by this much, its base bar the hour by this much.
constexpr std::int64_t newest_lag_min = 2;
constexpr std::int64_t base_lag_min = 15;
constexpr double rsi_period = 14;

// Wilder's smoothing: the new value weighs 1/14 and the old average 13/14. An average of 1.0 and a
// value of 2.4 give (2.4 + 13) / 14 = 1.1.
double wilder(double average, double value) { return (value + (rsi_period - 1) * average) / rsi_period; }

// The newest bar at or before `minute`; the bars are oldest first.
const MinuteBar* bar_at_or_before(const std::deque<MinuteBar>& bars, std::int64_t minute) {
  for (auto bar = bars.rbegin(); bar != bars.rend(); ++bar) {
    if (bar->minute <= minute) {
      return &*bar;
    }
  }
  return nullptr;
}

// Percent change between two closes about an hour apart. For minute 1000 the newest bar must be
// from 998 or later, and the base is the newest bar at or before 940; closes of 100 and then 97
// give -3.
std::optional<double> hour_change(const FlushCoin& coin, std::int64_t minute) {
  const auto* newest = bar_at_or_before(coin.bars, minute);
  if (newest == nullptr || newest->minute < minute - newest_lag_min) {
    return std::nullopt;
  }
  const auto* base = bar_at_or_before(coin.bars, minute - change_window_min);
  // Written as !(close > 0) so that a NaN close is turned away along with zero and negative ones
  // before the division.
  if (base == nullptr || base->minute < minute - flush_bars_kept_min || !(base->close > 0)) {
    return std::nullopt;
  }
  return (newest->close / base->close - 1) * 100;
}

// Needs at least one value and reorders the list. After nth_element nothing left of middle is
// larger than it, so for an even count the largest on the left is the other middle value: {4, 1,
// 3, 2} gives (2 + 3) / 2 = 2.5.
double median_of(std::vector<double>& values) {
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  if (values.size() % 2 == 1) {
    return *middle;
  }
  return (*std::max_element(values.begin(), middle) + *middle) / 2;
}

// The k-th largest volume with k = ceil(count x share); none (no cut) for an empty universe.
double volume_cutoff(std::span<const UniverseEntry> universe) {
  const auto k = static_cast<std::size_t>(std::ceil(static_cast<double>(universe.size()) * flush_skip_most_traded_share));
  if (k < 1 || k > universe.size()) {
    return std::numeric_limits<double>::infinity();
  }
  std::vector<double> volumes;
  volumes.reserve(universe.size());
  for (const auto& entry : universe) {
    volumes.push_back(entry.vol24_usd);
  }
  const auto kth = volumes.begin() + static_cast<std::ptrdiff_t>(k - 1);
  // Descending order puts the k-th largest at index k - 1 without a full sort. With a share of
  // 0.1, say, 25 entries give k = ceil(2.5) = 3 and the third largest volume.
  std::nth_element(volumes.begin(), kth, volumes.end(), std::greater<>());
  return *kth;
}

// Moves each coin's RSI averages on by one hourly close. The averages hold only over an unbroken
// chain of hours, so a coin that missed a step loses its RSI and its ready mark instead of being
// folded across the hole.
void fold_hour(FlushState& state, std::int64_t minute, std::int64_t minute_end) {
  for (auto& [symbol, coin] : state.coins) {
    // An RSI whose last_hour already reaches this hour's end must not take the same close twice.
    if (!coin.rsi || coin.rsi->last_hour >= minute_end) {
      continue;
    }
    // For the hour ending at 10:00 the previous fold must be the one of 09:00 and the newest bar
    // that of 09:59.
    if (coin.bars.empty() || coin.rsi->last_hour != minute_end - flush_hour_ms || coin.bars.back().minute != minute) {
      coin.rsi.reset();
      coin.ready = false;
      continue;
    }
    const double close = coin.bars.back().close;
    const double diff = close - coin.rsi->last_close;
    coin.rsi->avg_gain = wilder(coin.rsi->avg_gain, std::max(diff, 0.0));
    coin.rsi->avg_loss = wilder(coin.rsi->avg_loss, std::max(-diff, 0.0));
    coin.rsi->last_close = close;
    coin.rsi->last_hour = minute_end;
  }
}

// The RSI as if the hour closed at this price, worked out on copies so that the hourly averages
// stay as they are. A gain of 1 and a loss of 2 give 100 - 100 / 1.5 = 33.3; without any loss it
// is 100, which also avoids dividing by zero. Right after a fold diff is 0, both averages shrink
// alike and the result is the closed hour's RSI.
double live_rsi(const RsiState& rsi, double close) {
  const double diff = close - rsi.last_close;
  const double gain = wilder(rsi.avg_gain, std::max(diff, 0.0));
  const double loss = wilder(rsi.avg_loss, std::max(-diff, 0.0));
  return loss == 0 ? 100 : 100 - 100 / (1 + gain / loss);
}

struct Move {
  std::string_view trigger;  // "pump" or "dump"
  double move_pct = 0;
  FlushTrigger rule;
};

// Needs a non-empty deque, which signals checks, along with the last bar being the judged
// minute's. Answers nothing when no rule is met.
std::optional<Move> strongest_move(const std::deque<MinuteBar>& bars, std::int64_t minute) {
  std::optional<Move> choice;
  const double close = bars.back().close;
  for (const auto& rule : flush_triggers) {
    // A rule counts only when the bars reach back over its whole window. For a window of 5 and
    // minute 100 the oldest bar must be from 96 or earlier, and the bars from 96 to 100 are read.
    if (bars.front().minute > minute + 1 - rule.window_min) {
      continue;
    }
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    for (const auto& bar : bars) {
      if (bar.minute > minute - rule.window_min) {
        low = std::min(low, bar.low);
        high = std::max(high, bar.high);
      }
    }
    // A history bar can carry a low of 0 (an unreadable kline field): that says nothing of a move.
    const std::optional<double> up = low > 0 ? std::optional((close / low - 1) * 100) : std::nullopt;
    // A fall from the high comes out negative, hence the absolute values in the comparisons below.
    const std::optional<double> down = high > 0 ? std::optional((close / high - 1) * 100) : std::nullopt;
    for (const auto& [name, move] : {std::pair{std::string_view("pump"), up}, std::pair{std::string_view("dump"), down}}) {
      if (!move || !(std::abs(*move) >= rule.move_pct)) {
        continue;
      }
      // The rule with the larger threshold wins whatever the size of the move; size decides only
      // between equal thresholds. On a full tie the first one found stays, so a pump goes before a
      // dump of the same size.
      if (!choice || rule.move_pct > choice->rule.move_pct ||
          (rule.move_pct == choice->rule.move_pct && std::abs(*move) > std::abs(choice->move_pct))) {
        choice = Move{name, *move, rule};
      }
    }
  }
  return choice;
}

// Judges one closed minute: minute is its number since the epoch and minute_end the millisecond at
// which it ended. It holds references to the scan's state and output, so it must not outlive the
// flush_scan call that makes it.
struct MinuteEval {
  FlushState& state;
  std::span<const UniverseEntry> universe;
  FlushThresholds thresholds;
  std::int64_t minute;
  std::int64_t minute_end;
  std::vector<boost::json::object>& out;

  void run() {
    // The fold comes before the signals, so that a minute closing an hour is judged on averages
    // that include that hour.
    if (minute_end % flush_hour_ms == 0) {
      fold_hour(state, minute, minute_end);
    }
    std::vector<double> changes;
    changes.reserve(state.coins.size());
    for (const auto& [symbol, coin] : state.coins) {
      if (const auto change = hour_change(coin, minute)) {
        changes.push_back(*change);
      }
    }
    state.coins_read = changes.size();
    // With too few coins there is no median to go by: the market figure is emptied and a running
    // flush is dropped without an end event or an entry in last_flush.
    if (changes.size() < flush_min_coins) {
      state.market_pct.reset();
      state.active = false;
      return;
    }
    const double median = median_of(changes);
    state.market_pct = median;
    const bool flush_minute = median <= thresholds.threshold_pct;
    if (!state.active && flush_minute) {
      state.active = true;
      state.since = minute_end;
      state.depth_pct = median;
      // Reset before signals runs, because signals counts into it; the start event is also pushed
      // first, so it precedes the signals of its own minute.
      state.signals = 0;
      out.push_back(start_event(median));
      signals(median);
    } else if (state.active && flush_minute) {
      // Keeps the lowest median of the flush, which the end event and last_flush report.
      state.depth_pct = std::min(state.depth_pct, median);
      signals(median);
    } else if (state.active) {
      out.push_back(end_event());
      state.last_flush = boost::json::object{{"depth_pct", types::f64_value(state.depth_pct)},
                                             {"end", minute_end},
                                             {"signals", state.signals},
                                             {"start", state.since}};
      state.active = false;
    }
  }

  boost::json::object start_event(double median) const {
    return {{"coins", state.coins_read},
            {"id", fmt::format("fs-{}", minute_end)},
            {"market_pct", types::f64_value(median)},
            {"ts", minute_end},
            {"type", "start"}};
  }

  boost::json::object end_event() const {
    return {{"depth_pct", types::f64_value(state.depth_pct)},
            {"id", fmt::format("fe-{}", minute_end)},
            {"minutes", (minute_end - state.since) / flush_minute_ms},
            {"signals", state.signals},
            {"started", state.since},
            {"ts", minute_end},
            {"type", "end"}};
  }

  void signals(double median) {
    const double cutoff = volume_cutoff(universe);
    for (const auto& entry : universe) {
      // The upper bound is exclusive, so the k most traded coins drop out together with any that
      // tie with the k-th.
      if (entry.vol24_usd < flush_min_volume_usd || entry.vol24_usd >= cutoff) {
        continue;
      }
      const auto found = state.coins.find(entry.symbol);
      if (found == state.coins.end()) {
        continue;
      }
      FlushCoin& coin = found->second;
      // A coin without a bar for the judged minute is passed over, as its last close would be an
      // older price. The cooldown ends on its exact millisecond: a minute ending at cooldown_until
      // may signal again.
      if (minute_end < coin.cooldown_until || coin.bars.empty() || coin.bars.back().minute != minute || !coin.rsi) {
        continue;
      }
      const double close = coin.bars.back().close;
      const double rsi = live_rsi(*coin.rsi, close);
      if (rsi > thresholds.rsi_max) {
        continue;
      }
      const auto move = strongest_move(coin.bars, minute);
      if (!move) {
        continue;
      }
      // Set only once every test has passed, so a rejected coin can still signal in the next
      // minute.
      coin.cooldown_until = minute_end + flush_cooldown_ms;
      ++state.signals;
      out.push_back({{"exit_at", minute_end + flush_hold_ms},
                     {"id", fmt::format("fg-{}-{}", minute_end, entry.symbol)},
                     {"market_pct", types::f64_value(median)},
                     {"move_pct", types::f64_value(move->move_pct)},
                     {"price", types::f64_value(close)},
                     {"rsi", types::f64_value(rsi)},
                     {"stop", types::f64_value(close * flush_stop_factor)},
                     {"symbol", entry.symbol},
                     {"trigger", move->trigger},
                     {"ts", minute_end},
                     {"type", "signal"},
                     {"volume_usd", types::f64_value(entry.vol24_usd)},
                     {"window_min", move->rule.window_min}});
    }
  }
};

// Forgets what a gap makes stale, including a running flush, which ends here without an event.
// Cooldowns are kept, so a gap does not let a coin signal again early.
void reset_after_gap(FlushState& state) {
  for (auto& [symbol, coin] : state.coins) {
    coin.bars.clear();
    coin.rsi.reset();
    coin.ready = false;
    coin.next_try = 0;
  }
  state.market_pct.reset();
  state.coins_read = 0;
  state.active = false;
}

void add_samples(FlushState& state, std::span<const UniverseEntry> universe, std::int64_t now_min) {
  for (const auto& entry : universe) {
    auto& bars = flush_coin(state, entry.symbol).bars;
    if (!bars.empty() && bars.back().minute == now_min) {
      auto& bar = bars.back();
      bar.low = std::min(bar.low, entry.price);
      bar.high = std::max(bar.high, entry.price);
      bar.close = entry.price;
    } else {
      bars.push_back({.minute = now_min, .low = entry.price, .high = entry.price, .close = entry.price});
    }
    // The newest bar is at now_min by now, so the loop stops before the deque is empty and front
    // stays valid.
    while (bars.front().minute < now_min - flush_bars_kept_min) {
      bars.pop_front();
    }
  }
}

}  // namespace

std::vector<UniverseEntry> flush_universe(const MarketBoard& board, std::int64_t now_ms) {
  std::vector<UniverseEntry> universe;
  universe.reserve(board.ticks.size());
  for (const auto& [symbol, tick] : board.ticks) {
    // The price must be positive because the bars built from it later serve as divisors; a tick as
    // old as tick_fresh_ms or older is left out.
    if (tick.price > 0 && now_ms - tick.ts < tick_fresh_ms && symbol.size() >= 4 && symbol.ends_with("USDT") &&
        symbol.find('_') == std::string::npos && !board.tradfi.contains(symbol)) {
      universe.push_back({.symbol = symbol, .price = tick.price, .vol24_usd = tick.vol24_usd});
    }
  }
  return universe;
}

std::vector<UniverseEntry> flush_universe(MarketFeed& market, std::int64_t now_ms) {
  return market.with_board([&](const MarketBoard& board) { return flush_universe(board, now_ms); });
}

std::vector<boost::json::object> flush_scan(FlushState& state, std::span<const UniverseEntry> universe,
                                            std::int64_t now_ms, FlushThresholds thresholds) {
  std::vector<boost::json::object> out;
  const std::int64_t now_s = now_ms / 1000;
  const std::int64_t now_min = now_ms / flush_minute_ms;
  // A last_scan_s of 0 marks the first scan, which has no gap to measure. After a gap the minute
  // left open is not judged; sampling simply starts over.
  if (state.last_scan_s != 0 && now_s - state.last_scan_s > gap_reset_s) {
    reset_after_gap(state);
    state.last_scan_s = now_s;
  } else {
    state.last_scan_s = now_s;
    if (state.last_minute != 0 && now_min > state.last_minute) {
      // Only the last sampled minute is judged, even when a short pause skipped others: after a
      // scan at 12:00:50, one at 12:02:05 judges 12:00 and nothing for 12:01.
      const std::int64_t closed = state.last_minute;
      MinuteEval{state, universe, thresholds, closed, (closed + 1) * flush_minute_ms, out}.run();
    }
  }
  state.last_minute = now_min;
  add_samples(state, universe, now_min);
  return out;
}

void publish_flush_events(FeedHub& hub, const std::vector<boost::json::object>& events, std::int64_t now_ms) {
  for (const auto& event : events) {
    const auto* ts = event.if_contains("ts");
    const auto* symbol = event.if_contains("symbol");
    const std::string text = types::write_json(event);
    // The row is filed under the event's own time, the end of the judged minute, with now_ms as
    // the fallback. Start and end events carry no symbol and are stored with an empty one.
    hub.market_store().insert_feed(ts != nullptr && ts->is_int64() ? ts->get_int64() : now_ms, "flush",
                                   symbol != nullptr && symbol->is_string() ? std::string(symbol->get_string()) : "",
                                   text);
    log::info(flush_target, "flush: {}", text);
    publish_feed_event(hub, "flush", event);
  }
}

boost::asio::awaitable<void> run_flush_detector(FeedHub& hub, std::shared_ptr<MarketFeed> market,
                                                std::shared_ptr<FlushFeed> flush) {
  // Read once, so the thresholds stay the same for as long as this task runs.
  const FlushThresholds thresholds = flush_thresholds();
  net::Interval tick(co_await boost::asio::this_coro::executor, std::chrono::seconds(1));
  for (;;) {
    co_await tick.tick();
    const std::int64_t now_ms = hub.clock().now_ms();
    // Universe and scan share one now_ms, so tick freshness and minute bounds agree. Only the scan
    // runs inside the state's callback; the store writes and emits follow outside it.
    const auto events = flush->with_state([&](FlushState& state) {
      const auto universe = flush_universe(*market, now_ms);
      return flush_scan(state, universe, now_ms, thresholds);
    });
    if (!events.empty()) {
      publish_flush_events(hub, events, now_ms);
    }
  }
}

}  // namespace kestrune::feeds
