// What the chart commands keep between calls: the footprint bars as reply text, the signal answers over ranges,
// the live signal detectors and the JSON answers that cost venue requests, with the history epoch that tells a
// kept answer about closed bars from a stale one. Each cache has its own lock, held for one short section with
// no other lock taken inside; the epoch is an atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "aggregate/footprint_rows.hpp"
#include "aggregate/signal_queries.hpp"
#include "hub/json_cache.hpp"
#include "types/clock.hpp"

namespace kestrune::hub {

class ChartCaches {
public:
  // `clock` times the entries and must outlive the caches.
  explicit ChartCaches(const types::Clock& clock) : clock_(clock) {}

  const types::Clock& clock() const { return clock_; }
  aggregate::ResultCache& result_cache() { return result_cache_; }
  aggregate::SignalRangeCache& signal_cache() { return signal_cache_; }
  aggregate::LiveDetectors& live_detectors() { return live_detectors_; }
  JsonCache& json_cache() { return json_cache_; }
  // Moves on whenever a trade may change bars that have closed; cached answers of older epochs are stale.
  const std::atomic<std::uint64_t>& history_epoch() const { return history_epoch_; }
  void raise_history_epoch() { history_epoch_.fetch_add(1, std::memory_order_relaxed); }

  // Drops what is kept of a symbol leaving the watchlist.
  void remove_symbol(std::string_view symbol);

private:
  const types::Clock& clock_;
  aggregate::ResultCache result_cache_;
  aggregate::SignalRangeCache signal_cache_;
  aggregate::LiveDetectors live_detectors_;
  JsonCache json_cache_;
  std::atomic<std::uint64_t> history_epoch_{0};
};

}  // namespace kestrune::hub
