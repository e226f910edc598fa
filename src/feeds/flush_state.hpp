// The flush detector's memory: the market median and the flush in progress, and per coin its minute bars and
// hourly RSI. The detector, the history sweep and the status command share it behind one lock, taken before
// the market board's when both are needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/json/object.hpp>

#include "feeds/market_board.hpp"

namespace kestrune::feeds {

inline constexpr std::int64_t flush_minute_ms = 60000;
inline constexpr std::int64_t flush_hour_ms = 3600000;

// A live bar holds the lowest, highest and last of a minute's price samples; a bar from history holds one
// fifteen-minute kline's, placed at its last minute.
struct MinuteBar {
  std::int64_t minute = 0;  // ms / 60000
  double low = 0;
  double high = 0;
  double close = 0;
  bool operator==(const MinuteBar&) const = default;
};

// Wilder's RSI(14) over hourly closes.
struct RsiState {
  double avg_gain = 0;
  double avg_loss = 0;
  double last_close = 0;
  std::int64_t last_hour = 0;  // the end of the hour last folded in, ms
  bool operator==(const RsiState&) const = default;
};

struct FlushCoin {
  std::optional<RsiState> rsi;
  std::deque<MinuteBar> bars;  // oldest first, none older than 75 minutes before the current minute
  std::int64_t next_try = 0;   // the sweep may load the coin from this time on
  std::int64_t cooldown_until = 0;
  bool ready = false;  // its history was loaded
};

struct FlushState {
  std::optional<double> market_pct;  // the median 60-minute change at the last evaluated minute
  bool active = false;
  std::int64_t since = 0;  // the end of the minute the current (or last) flush started
  std::optional<boost::json::object> last_flush;
  SymbolMap<FlushCoin> coins;  // never shrinks
  std::int64_t last_minute = 0;
  std::int64_t last_scan_s = 0;
  std::size_t coins_read = 0;
  double depth_pct = 0;
  std::size_t signals = 0;
};

// The shared state behind its lock.
class FlushFeed {
public:
  // Runs fn(state) under the lock; fn must not wait, sleep or reach the network or the store.
  template <class Fn>
  decltype(auto) with_state(Fn&& fn) {
    std::lock_guard lock(mutex_);
    return std::forward<Fn>(fn)(state_);
  }

private:
  std::mutex mutex_;
  FlushState state_;
};

// The coin's record, made when new.
FlushCoin& flush_coin(FlushState& state, std::string_view symbol);

}  // namespace kestrune::feeds
