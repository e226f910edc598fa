/*
 * Watches the market board once a second and raises alerts on price moves, volume bursts and high
 * funding. Each scan runs under the board lock: it records a price sample per fresh symbol,
 * compares the tick with older samples and passes each hit through a cooldown kept on the board.
 * The alerts leave the lock as a plain list and are then stored and published. The same loop
 * prunes old feed rows from time to time.
 */
#include "feeds/live_alerts.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <utility>

#include <boost/asio/this_coro.hpp>

#include "feeds/feed_hub.hpp"
#include "feeds/feed_state.hpp"
#include "net/runtime/clock.hpp"
#include "net/runtime/interval.hpp"
#include "store/store.hpp"
#include "types/checked_math.hpp"
#include "types/json_write.hpp"

namespace kestrune::feeds {
namespace {

// Zero would count as down, but callers ask only after the change has reached a threshold above
// zero.
int direction_of(double change) { return change > 0 ? 1 : -1; }

// The newest sample at or before the window's start; none until the history reaches back that far.
const PriceSample* baseline(const std::deque<PriceSample>& history, std::int64_t now_s, std::int64_t window_s) {
  // At second 1000 with a 60 s window the start is 940: of samples at 938 and 941 the one at 938
  // is taken. If 941 were the oldest, there would be no baseline.
  const std::int64_t start = now_s - window_s;
  if (history.empty() || history.front().sec > start) {
    return nullptr;
  }
  const PriceSample* found = &history.front();
  for (const auto& sample : history) {
    if (sample.sec > start) {
      break;
    }
    found = &sample;
  }
  return found;
}

void keep_history(std::deque<PriceSample>& history, std::int64_t now_s, const MarketTick& tick) {
  // At most one sample a second, in rising order, which baseline relies on to stop at the first
  // sample that is too new.
  if (history.empty() || history.back().sec < now_s) {
    history.push_back({.sec = now_s, .price = tick.price, .vol24_usd = tick.vol24_usd});
  }
  while (!history.empty() && history.front().sec < now_s - history_horizon_s) {
    history.pop_front();
  }
}

// The checks for one symbol in one scan. It holds references into the board and the caller's
// locals, so it must not outlive the loop step or the board lock.
struct SymbolScan {
  MarketBoard& board;
  std::vector<MarketAlert>& out;
  const LiveRules& rules;
  std::int64_t now_ms;
  std::int64_t cooldown_ms;
  const std::string& symbol;
  const MarketTick& tick;
  const std::deque<PriceSample>& history;

  void emit(std::string_view check, int dir, std::string_view kind, std::string_view window, double value,
            double extra) {
    emit_market_alert(board, out, cooldown_ms, CooldownKey{symbol, check, dir},
                      MarketAlert{.ts = now_ms, .symbol = symbol, .kind = kind, .window = window, .value = value,
                                  .price = tick.price, .extra = extra});
  }

  void prices(std::int64_t now_s) {
    // The direction of a one-minute hit in this scan, even if the cooldown swallowed its alert;
    // the five-minute check below reads it, so the order matters.
    std::optional<int> d1;
    if (rules.price_1m_pct > 0) {
      if (const auto* base = baseline(history, now_s, 60)) {
        const double change = (tick.price / base->price - 1) * 100;
        if (std::abs(change) >= rules.price_1m_pct) {
          d1 = direction_of(change);
          emit("price1m", *d1, "price", "1m", change, 0);
        }
      }
    }
    if (rules.price_5m_pct > 0) {
      if (const auto* base = baseline(history, now_s, 300)) {
        const double change = (tick.price / base->price - 1) * 100;
        if (std::abs(change) >= rules.price_5m_pct) {
          const int d5 = direction_of(change);
          const auto held = board.cooldowns.find(CooldownKey{symbol, "price1m", d5});
          const bool one_minute_cooling = held != board.cooldowns.end() && types::sat_sub(now_ms, held->second) < cooldown_ms;
          // A fast move also shows in the five-minute window. With +4 % in one minute and +6 % in
          // five only the first is reported, while -4 % and +6 % are different moves. The cooldown
          // test extends this to later scans, and the d1 test still holds when the cooldown is
          // zero.
          if (d1 != d5 && !one_minute_cooling) {
            emit("price5m", d5, "price", "5m", change, 0);
          }
        }
      }
    }
  }

  void volume(std::int64_t now_s) {
    if (!(rules.vol_mult > 0)) {
      return;
    }
    const auto* base = baseline(history, now_s, 60);
    // The average minute of the day's volume; a zero here would make the ratio below meaningless,
    // so it ends the check.
    const double avg = tick.vol24_usd / 1440;
    if (base == nullptr || !(avg > 0)) {
      return;
    }
    // The rolling day's growth plus the minute that left it, taken at the average.
    const double one_min = std::max(tick.vol24_usd - base->vol24_usd + avg, 0.0);
    // With 14.4M now and 14.36M a minute ago, the average is 10,000 and the minute is 40,000 +
    // 10,000 = 50,000, five times the average. The floor in USD keeps thinly traded coins from
    // alerting on the ratio alone.
    if (one_min >= rules.vol_min_usd && one_min / avg >= rules.vol_mult) {
      emit("volume", 1, "volume", "1m", one_min / avg, one_min);
    }
  }

  void funding() {
    if (!(rules.funding_pct > 0) || tick.next_funding <= 0) {
      return;
    }
    // insert reports whether the symbol was new, so seen is false on the first look at a coin.
    const bool seen = !board.funding_seen.insert(symbol).second;
    const double pct = tick.funding * 100;
    if (std::abs(pct) >= rules.funding_pct) {
      // The latch gives one alert per stretch of high funding. It is also set on the first look,
      // without an alert, so rates that are already high at the start do not all fire at once.
      const bool latched = !board.funding_latched.insert(symbol).second;
      if (seen && !latched) {
        emit("funding", direction_of(pct), "funding", "", pct, board.funding_hours_of(symbol));
      }
    } else if (std::abs(pct) < 0.8 * rules.funding_pct) {
      // Released only below 80 % of the limit: with a limit of 1 %, a rate swinging between 0.8 %
      // and 1.1 % does not alert again.
      board.funding_latched.erase(symbol);
    }
  }
};

}  // namespace

boost::json::object MarketAlert::to_value() const {
  return boost::json::object{{"ts", ts},
                             {"symbol", symbol},
                             {"kind", kind},
                             {"window", window},
                             {"value", types::f64_value(value)},
                             {"price", types::f64_value(price)},
                             {"extra", types::f64_value(extra)}};
}

// The text that is stored, while to_value builds the published object; both carry the same keys,
// so a change to one belongs in the other.
std::string MarketAlert::to_json() const {
  types::JsonText out;
  out.begin_object();
  out.key("ts").i64(ts);
  out.key("symbol").str(symbol);
  out.key("kind").str(kind);
  out.key("window").str(window);
  out.key("value").f64(value);
  out.key("price").f64(price);
  out.key("extra").f64(extra);
  out.end_object();
  return out.take();
}

void emit_market_alert(MarketBoard& board, std::vector<MarketAlert>& out, std::int64_t cooldown_ms,
                       CooldownKey key, MarketAlert alert) {
  const auto held = board.cooldowns.find(key);
  if (held != board.cooldowns.end() && types::sat_sub(alert.ts, held->second) < cooldown_ms) {
    return;
  }
  // Only an alert that passes renews the time, so repeated hits during the cooldown do not prolong
  // it.
  board.cooldowns.insert_or_assign(std::move(key), alert.ts);
  out.push_back(std::move(alert));
}

std::vector<MarketAlert> scan_live_alerts(MarketBoard& board, std::int64_t now_ms, const LiveRules& rules) {
  std::vector<MarketAlert> out;
  const std::int64_t now_s = now_ms / 1000;
  const std::int64_t cooldown_ms = rules.cooldown_ms();
  // The symbol and tick references in SymbolScan point into this copy, which lives until the scan
  // returns.
  const std::vector<std::pair<std::string, MarketTick>> ticks(board.ticks.begin(), board.ticks.end());
  for (const auto& [symbol, tick] : ticks) {
    if (!is_fresh(tick, now_ms)) {
      // After a gap the history starts anew, so no change is measured against a price from before
      // it.
      board.history.erase(symbol);
      continue;
    }
    auto& history = board.history[symbol];
    // Recorded ahead of the volume and TradFi filters, so a coin that later passes them already
    // has its baselines.
    keep_history(history, now_s, tick);
    if (tick.vol24_usd < rules.min_vol24_usd || board.skips_tradfi(symbol, rules.include_tradfi)) {
      continue;
    }
    SymbolScan scan{board, out, rules, now_ms, cooldown_ms, symbol, tick, history};
    scan.prices(now_s);
    scan.volume(now_s);
    scan.funding();
  }
  return out;
}

void publish_market_alerts(FeedHub& hub, const std::vector<MarketAlert>& alerts) {
  for (const auto& alert : alerts) {
    hub.market_store().insert_feed(alert.ts, "live", alert.symbol, alert.to_json());
    publish_feed_event(hub, "live", alert.to_value());
  }
}

boost::asio::awaitable<void> run_live_alerts(FeedHub& hub, std::shared_ptr<MarketFeed> feed) {
  // Zero makes the first pass prune at once.
  std::int64_t last_prune_ms = 0;
  net::Interval tick(co_await boost::asio::this_coro::executor, std::chrono::seconds(1));
  for (;;) {
    co_await tick.tick();
    const std::int64_t now_ms = hub.clock().now_ms();
    const LiveRules rules = feed->rules();
    // Only the scan runs under the board lock; storing and publishing wait until it is released.
    const auto alerts = feed->with_board([&](MarketBoard& board) { return scan_live_alerts(board, now_ms, rules); });
    if (!alerts.empty()) {
      publish_market_alerts(hub, alerts);
    }
    if (now_ms - last_prune_ms > feed_prune_every_ms) {
      last_prune_ms = now_ms;
      hub.market_store().prune_feed(now_ms - feed_retention_ms);
    }
  }
}

}  // namespace kestrune::feeds
