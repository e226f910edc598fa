/*
 * Finds signals for one symbol in two ways: over the closed bars of a range, and for the bar in
 * progress. Both read bars under the flow lock, split them into full and thin ones and feed a
 * detector after releasing it. The range path runs a fresh detector on a cache miss, then filters
 * its signals and marks dominant venues. The live path keeps fed detectors in a map behind its own
 * mutex, rebuilds one when it is no longer fresh, and tests the current bar against it without
 * changing it.
 */
#include "aggregate/signal_queries.hpp"

#include <algorithm>
#include <bit>

#include <fmt/format.h>

#include "aggregate/bars.hpp"
#include "aggregate/history_epoch.hpp"
#include "aggregate/thin_bars.hpp"
#include "types/checked_math.hpp"
#include "types/json_write.hpp"

namespace kestrune::aggregate {
namespace {

using types::sat_add;
using types::sat_mul;
using types::sat_sub;

// The front venue is recorded only when its share is above this; a share equal to it is not
// enough.
constexpr double dominant_share = 0.7;

struct SignalBars {
  SplitBars split;
  double tick = 0;
};

// Caps a configured count before it is multiplied by the bar length, which bounds both the warm-up
// and the fade stretch.
std::int64_t bar_count(std::uint64_t count) {
  return static_cast<std::int64_t>(std::min(count, max_signal_bar_count));
}

// Bars of [start, end), none before the buffer start, split into full and thin bars. The start never reaches
// back past the buffer start, so a long warm-up costs no more than the buffer holds.
std::expected<SignalBars, std::string> signal_bars(const SymbolFlow& flow, std::int64_t tf, std::int64_t start,
                                                   std::int64_t end, std::int64_t group, std::uint32_t mask) {
  std::vector<FlowBar> bars;
  std::int64_t buffer_start = 0;
  double tick = 0;
  {
    // Buffer start, tick and rows are read under one lock so that they describe the same state;
    // the split below needs no lock.
    const std::scoped_lock lock(flow.mutex);
    buffer_start = flow.state.buffer_start();
    tick = flow.state.tick();
    start = std::max(start, buffer_start);
    // A range that is empty after the clamp is no error: it gives no bars, but still the tick.
    if (start < end) {
      auto read = flow::bucket_trade_rows(flow.state, tf, start, end, group, mask);
      if (!read) {
        return std::unexpected(read.error());
      }
      bars = std::move(*read);
    }
  }
  if (buffer_start > 0) {
    // A bar that opens before the buffer start may lack its earlier trades. With a buffer start of
    // 90000 and one-minute bars, the bar at 60000 is dropped and the one at 120000 stays.
    std::erase_if(bars, [&](const FlowBar& bar) { return bar.t < buffer_start; });
  }
  return SignalBars{split_thin_bars(std::move(bars), mask), tick};
}

// Keeps the signals of the range itself, and from the warm-up only levels that are still open or
// ended no earlier than fade_from. A level that ended exactly at fade_from stays; a signal at or
// after closed_end does not.
bool kept(const Signal& signal, std::int64_t from, std::int64_t closed_end, std::int64_t fade_from) {
  if (signal.bar_t >= from && signal.bar_t < closed_end) {
    return true;
  }
  return signal.is_level && signal.bar_t < from && (!signal.end_t || *signal.end_t >= fade_from);
}

// With at most one venue selected there is nothing to compare, so the signals stay unmarked.
// Otherwise only the front share is looked at, which relies on window_stats putting the largest
// first.
void mark_dominant_venues(const SymbolFlow& flow, std::int64_t tf, const FootprintRequest& request,
                          std::vector<Signal>& signals) {
  if (std::popcount(request.mask) <= 1) {
    return;
  }
  // Held over the whole loop so that all signals are measured against the same flow state. The
  // caller must not hold this lock.
  const std::scoped_lock lock(flow.mutex);
  for (auto& signal : signals) {
    if (signal.kind != SignalKind::stacked_imbalance && signal.kind != SignalKind::absorption) {
      continue;
    }
    const auto shares = flow::window_stats(flow.state, tf, signal.bar_t, signal.row_lo, signal.row_hi,
                                           request.group, request.mask);
    if (!shares.empty() && shares.front().second > dominant_share) {
      signal.venue_top = VenueTop{shares.front().first, shares.front().second};
    }
  }
}

}  // namespace

// The signals are already JSON text, so the other members are written as a separate object and
// spliced on: {"group":5,...} loses its first brace and follows a comma, and its last brace closes
// the whole answer.
std::string SignalRangeAnswer::to_json() const {
  std::string out = "{\"signals\":";
  out += signals_to_json(signals);
  types::JsonText rest;
  rest.begin_object().key("group").i64(group).key("warm_from").i64(warm_from).key("notice");
  if (notice) {
    rest.str(*notice);
  } else {
    rest.null();
  }
  rest.end_object();
  out += ',';
  out.append(rest.text(), 1);  // without its opening brace
  return out;
}

std::string SignalLiveAnswer::to_json() const {
  std::string out = "{\"live\":";
  out += signals_to_json(live);
  // The doubled brace at the end of the format prints as one and closes the object opened above.
  out += fmt::format(",\"closed_through\":{},\"group\":{}}}", closed_through, group);
  return out;
}

// Counts capacity rather than size, since unused slots of the vector take memory too.
std::size_t cache_bytes(const SignalRangeAnswer& answer) {
  return sizeof(SignalRangeAnswer) + answer.signals.capacity() * sizeof(Signal);
}

std::expected<SignalRangeAnswer, std::string> footprint_signals(const SymbolFlow& flow, const FootprintRequest& request,
                                                                const SignalConfig& config, SignalRangeCache& cache,
                                                                const std::atomic<std::uint64_t>& history_epoch,
                                                                const types::Clock& clock) {
  const auto span = request_span(request, clock);
  if (!span) {
    return std::unexpected(span.error());
  }
  const std::int64_t tf_ms = span->tf_ms;
  const std::int64_t closed_end = span->closed_end;
  // The answer reads whole bars, up to the one holding the last millisecond before closed_end. Only once that bar
  // ended late_trade_ms ago does every trade that could change the answer move the epoch; until then the answer
  // is neither served from the cache nor kept in it.
  const std::int64_t read_end = sat_add(bucket_start(sat_sub(closed_end, 1), tf_ms), tf_ms);
  // With one-minute bars and closed_end 150000, the last bar opens at 120000 and read_end is
  // 180000, so the answer settles once now reaches 180000 plus late_trade_ms.
  const bool settled = read_end <= sat_sub(span->now, late_trade_ms);
  // Loaded before the bars are read: if history changes during the computation, the answer is
  // stored under the older epoch and not passed off as newer.
  const std::uint64_t epoch = history_epoch.load();
  std::string key;
  if (settled) {
    // An input that can change the answer must be part of this key, or requests that differ in it
    // would share one entry.
    key = fmt::format("{}|sig|{}|{}|{}|{}|{}|{}", flow.symbol, tf_ms, request.from, closed_end, request.group,
                      request.mask, config.debug_text());
    if (auto cached = cache.find(key, epoch)) {
      return std::move(*cached);
    }
  }

  // The detector needs earlier bars for its statistics and open levels before it reaches from. A
  // stats_window of 100 one-minute bars, if not capped, starts 6000000 ms earlier.
  const std::int64_t warm_start = sat_sub(request.from, sat_mul(tf_ms, bar_count(config.stats_window)));
  auto bars = signal_bars(flow, tf_ms, warm_start, closed_end, request.group, request.mask);
  if (!bars) {
    return std::unexpected(bars.error());
  }
  const auto& [full, thin] = bars->split;
  auto found = detect_signals(full, thin, config, bars->tick, request.group, tf_ms);
  const std::int64_t fade_from = sat_sub(request.from, sat_mul(tf_ms, bar_count(config.fade_after_bars)));
  // Filtering comes before the venue marking, so no window is read for a signal that is dropped
  // anyway.
  std::erase_if(found, [&](const Signal& signal) { return !kept(signal, request.from, closed_end, fade_from); });
  mark_dominant_venues(flow, tf_ms, request, found);

  SignalRangeAnswer answer{.signals = std::move(found), .group = request.group};
  // Only full bars count as warm-up, and this notice wins over the one for thin bars, which looks
  // at the requested range alone.
  if (full.size() < config.min_warmup) {
    answer.notice = insufficient_history;
  } else if (std::ranges::any_of(thin, [&](const FlowBar& bar) { return bar.t >= request.from && bar.t < closed_end; })) {
    answer.notice = history_population;
  }
  answer.warm_from = full.empty() ? 0 : full.front().t;
  if (settled) {
    cache.store(std::move(key), epoch, answer);
  }
  return answer;
}

// The use time is renewed even for a stale entry. A detector built at 1000 is still fresh at 61000
// and stale at 61001, or as soon as another bar has closed.
bool LiveDetectors::touch_fresh(const LiveDetectorKey& key, std::int64_t now_ms, std::int64_t last_closed) {
  const std::scoped_lock lock(mutex_);
  const auto found = entries_.find(key);
  if (found == entries_.end()) {
    return false;
  }
  found->second.last_used_ms = now_ms;
  return found->second.last_closed == last_closed && sat_sub(now_ms, found->second.created_ms) <= fresh_ms;
}

// Replaces an entry under the same key and restarts both its times. If two callers build the same
// detector at once, the later insert stays.
void LiveDetectors::insert(const LiveDetectorKey& key, SignalDetector detector, std::int64_t now_ms,
                           std::int64_t last_closed) {
  const std::scoped_lock lock(mutex_);
  entries_.insert_or_assign(key, Entry{std::move(detector), now_ms, now_ms, last_closed});
}

// The mutex is held during detection so that no other thread can replace or erase the detector
// meanwhile. An entry removed since touch_fresh gives an empty list, not an error.
std::vector<Signal> LiveDetectors::judge(const LiveDetectorKey& key, const FlowBar& bar) const {
  const std::scoped_lock lock(mutex_);
  const auto found = entries_.find(key);
  if (found == entries_.end() || bar.rows.empty()) {
    return {};
  }
  const auto& detector = found->second.detector;
  if (detector.bars_seen() < detector.config().min_warmup) {
    return {};
  }
  return detector.detect_bar(bar, /*live=*/true);
}

// If the clock has stepped back, the difference is negative and a positive idle_ms keeps the
// entry.
void LiveDetectors::remove_idle(std::int64_t now_ms, std::int64_t idle_ms) {
  const std::scoped_lock lock(mutex_);
  std::erase_if(entries_, [&](const auto& entry) { return sat_sub(now_ms, entry.second.last_used_ms) >= idle_ms; });
}

// Walks the whole map, since one symbol can have entries for several timeframes, row sizes,
// configurations and masks.
void LiveDetectors::remove_symbol(std::string_view symbol) {
  const std::scoped_lock lock(mutex_);
  std::erase_if(entries_, [&](const auto& entry) { return entry.first.symbol == symbol; });
}

std::size_t LiveDetectors::size() const {
  const std::scoped_lock lock(mutex_);
  return entries_.size();
}

std::expected<SignalLiveAnswer, std::string> live_footprint_signals(const SymbolFlow& flow,
                                                                    const FootprintRequest& request,
                                                                    const SignalConfig& config,
                                                                    LiveDetectors& detectors,
                                                                    const types::Clock& clock) {
  const auto tf = chart_bar_ms(request.tf_min, request.group, 0, 0);
  if (!tf) {
    return std::unexpected(tf.error());
  }
  // Read once, so that the live bar, the last closed bar and the freshness test agree even if a
  // bar closes during the call.
  const std::int64_t now = clock.now_ms();
  const std::int64_t live_open = bucket_start(now, *tf);
  const std::int64_t last_closed = sat_sub(live_open, *tf);
  const LiveDetectorKey key{std::string(flow.symbol), *tf, request.group, config.fingerprint(), request.mask};

  if (!detectors.touch_fresh(key, now, last_closed)) {
    // Reads one bar more than stats_window and ends at live_open, so the bar in progress is never
    // folded into the statistics it is tested against.
    const std::int64_t start = sat_sub(live_open, sat_mul(*tf, bar_count(config.stats_window) + 1));
    auto bars = signal_bars(flow, *tf, start, live_open, request.group, request.mask);
    if (!bars) {
      return std::unexpected(bars.error());
    }
    SignalDetector detector(config, bars->tick, request.group, *tf);
    detector.feed_bars(bars->split.full, bars->split.thin);
    detectors.insert(key, std::move(detector), now, last_closed);
  }

  std::vector<FlowBar> live_bars;
  {
    // The live bar is read on each call, also when the detector is reused, because it changes with
    // new trades.
    const std::scoped_lock lock(flow.mutex);
    auto read = flow::bucket_trade_rows(flow.state, *tf, live_open, types::sat_add(live_open, *tf), request.group,
                                        request.mask);
    if (!read) {
      return std::unexpected(read.error());
    }
    live_bars = std::move(*read);
  }
  SignalLiveAnswer answer{.closed_through = last_closed, .group = request.group};
  // Without a bar yet, the answer still carries closed_through and an empty list.
  if (!live_bars.empty()) {
    answer.live = detectors.judge(key, live_bars.front());
  }
  return answer;
}

}  // namespace kestrune::aggregate
