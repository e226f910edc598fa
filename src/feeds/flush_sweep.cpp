/*
 * Loads each coin's kline history once and turns it into the RSI and older bars the detector
 * needs. A round picks a small batch of due coins under the state lock, then for each symbol
 * fetches, parses and seeds the coin, or sets a retry time. The lock is taken anew for each result
 * and is not held across a fetch or a sleep. Coins left over from a round stay due and are picked
 * again by a later one.
 */
#include "feeds/flush_sweep.hpp"

#include <algorithm>
#include <limits>

#include "feeds/feed_hub.hpp"
#include "limits/fetch.hpp"
#include "net/runtime/clock.hpp"
#include "types/checked_math.hpp"

namespace kestrune::feeds {
namespace {

constexpr std::int64_t flush_kline_ms = 900000;
constexpr std::size_t rsi_changes = 14;

// Wilder smoothing: the old average weighs 13 parts and the new value one. An average of 1.0 and a
// change of 2.4 give (2.4 + 13) / 14 = 1.1.
double smoothed(double average, double value) {
  return (value + static_cast<double>(rsi_changes - 1) * average) / static_cast<double>(rsi_changes);
}

}  // namespace

std::vector<std::string> pick_due_coins(const FlushState& state, std::span<const UniverseEntry> universe,
                                        std::int64_t now_ms, std::size_t n) {
  std::vector<const UniverseEntry*> due;
  for (const auto& entry : universe) {
    const auto found = state.coins.find(entry.symbol);
    // A coin without a record is due at once; one with a record waits for next_try, which a failed
    // fetch moves ahead. A ready coin is not loaded again.
    if (found == state.coins.end() || (!found->second.ready && found->second.next_try <= now_ms)) {
      due.push_back(&entry);
    }
  }
  const auto count = std::min(n, due.size());
  // Only the first count places need to be in order, as the rest is dropped; count is capped at
  // the list's size, so the middle iterator stays in range.
  std::partial_sort(due.begin(), due.begin() + static_cast<std::ptrdiff_t>(count), due.end(),
                    [](const auto* a, const auto* b) { return a->vol24_usd > b->vol24_usd; });
  std::vector<std::string> out;
  out.reserve(count);
  for (std::size_t index = 0; index < count; ++index) {
    out.push_back(due[index]->symbol);
  }
  return out;
}

void mark_fetch_failed(FlushState& state, std::string_view symbol, std::int64_t now_ms) {
  flush_coin(state, symbol).next_try = types::sat_add(now_ms, flush_retry_ms);
}

std::vector<std::pair<std::int64_t, double>> hourly_closes(std::span<const adapters::HistoryKline> klines,
                                                           std::int64_t now_ms) {
  std::vector<std::pair<std::int64_t, double>> closes;
  for (const auto& kline : klines) {
    const std::int64_t end = types::sat_add(kline.open_ms, flush_kline_ms);
    // Of four fifteen-minute klines an hour, the one opened at 10:45 ends at 11:00 and gives the
    // hourly close. A kline still open ends after now and is left out.
    if (end <= now_ms && end % flush_hour_ms == 0) {
      closes.emplace_back(end, kline.close);
    }
  }
  return closes;
}

std::optional<RsiState> rsi_seed(std::span<const std::pair<std::int64_t, double>> closes, std::int64_t last_hour) {
  // Fourteen changes need fifteen closes.
  if (closes.size() < rsi_changes + 1) {
    return std::nullopt;
  }
  RsiState rsi{.last_close = closes.back().second, .last_hour = last_hour};
  for (std::size_t index = 1; index <= rsi_changes; ++index) {
    const double change = closes[index].second - closes[index - 1].second;
    rsi.avg_gain += std::max(change, 0.0);
    rsi.avg_loss += std::max(-change, 0.0);
  }
  rsi.avg_gain /= static_cast<double>(rsi_changes);
  rsi.avg_loss /= static_cast<double>(rsi_changes);
  for (std::size_t index = rsi_changes + 1; index < closes.size(); ++index) {
    const double change = closes[index].second - closes[index - 1].second;
    rsi.avg_gain = smoothed(rsi.avg_gain, std::max(change, 0.0));
    rsi.avg_loss = smoothed(rsi.avg_loss, std::max(-change, 0.0));
  }
  return rsi;
}

std::vector<MinuteBar> prefill_bars(std::span<const adapters::HistoryKline> klines, std::int64_t now_min,
                                    std::int64_t first_minute) {
  std::vector<MinuteBar> bars;
  for (const auto& kline : klines) {
    // A kline opened at 12:00 belongs to minute 12:14, but at 12:07 it is still open and is held
    // at 12:06. At 12:00 it would be held at 11:59, the minute of the kline before it, and is then
    // dropped as a repeat.
    const std::int64_t minute = std::min(types::sat_add(kline.open_ms, flush_kline_ms) / flush_minute_ms - 1, now_min - 1);
    // Only rising minutes: a repeated minute keeps its first kline, and an answer out of order cannot unsort bars.
    const bool rising = bars.empty() || minute > bars.back().minute;
    if (minute < first_minute && kline.close > 0 && minute >= now_min - flush_bars_kept_min && rising) {
      bars.push_back({.minute = minute, .low = kline.low, .high = kline.high, .close = kline.close});
    }
  }
  return bars;
}

void seed_coin(FlushState& state, std::string_view symbol, std::span<const adapters::HistoryKline> klines,
               std::int64_t now_ms) {
  auto& coin = flush_coin(state, symbol);
  // Set even when the history is too short for an RSI, so the sweep does not ask for the coin
  // again; rsi then stays empty.
  coin.ready = true;
  const auto closes = hourly_closes(klines, now_ms);
  coin.rsi = closes.empty() ? std::nullopt : rsi_seed(closes, closes.back().first);
  // The detector may have added live bars before the history arrived. History goes only in front
  // of the oldest of them, which keeps the bars sorted and the live ones untouched; without live
  // bars there is no upper bound.
  const std::int64_t first = coin.bars.empty() ? std::numeric_limits<std::int64_t>::max() : coin.bars.front().minute;
  const auto bars = prefill_bars(klines, now_ms / flush_minute_ms, first);
  coin.bars.insert(coin.bars.begin(), bars.begin(), bars.end());
}

boost::asio::awaitable<void> run_flush_sweep(FeedHub& hub, std::shared_ptr<MarketFeed> market,
                                             std::shared_ptr<FlushFeed> flush, FlushSweepTiming timing) {
  for (;;) {
    while (!market->seeded) {
      co_await net::sleep(timing.seeded_check);
    }
    const std::int64_t picked_ms = hub.clock().now_ms();
    const auto batch = flush->with_state([&](const FlushState& state) {
      // Takes the board lock inside the state lock, the order both must keep to avoid a deadlock.
      const auto universe = flush_universe(*market, picked_ms);
      return pick_due_coins(state, universe, picked_ms, flush_batch_size);
    });
    if (batch.empty()) {
      co_await net::sleep(timing.idle);
      continue;
    }
    for (const auto& symbol : batch) {
      if (hub.limiter()->binance_pressure()) {
        co_await net::sleep(timing.pressure_pause);
        // Gives up the rest of the batch; those coins are still due, and the next round picks
        // afresh by current volume.
        break;
      }
      const auto answer = co_await limits::fetch::get(*hub.limiter(), adapters::binance_flush_klines_url(symbol),
                                                           limits::Lane::scan, flush_klines_max_bytes);
      const auto klines = answer ? adapters::parse_klines(*answer) : std::vector<adapters::HistoryKline>{};
      const std::int64_t now_ms = hub.clock().now_ms();
      flush->with_state([&](FlushState& state) {
        // A failed request and an answer without usable klines end up alike: the coin is tried
        // again after flush_retry_ms.
        if (klines.empty()) {
          mark_fetch_failed(state, symbol, now_ms);
        } else {
          seed_coin(state, symbol, klines, now_ms);
        }
      });
      co_await net::sleep(timing.pace);
    }
  }
}

}  // namespace kestrune::feeds
