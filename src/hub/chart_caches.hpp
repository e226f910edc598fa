// What the chart commands keep between calls: the footprint bars as reply text, the signal answers over ranges,
// the live signal detectors and the JSON answers that cost venue requests, with the history epoch that tells a
// kept answer about closed bars from a stale one. The bar texts, the signal answers and the JSON answers (the
// statistics panel's too) share one byte budget, least recently used dropped first; the live detectors go when
// idle. Each cache has its own lock, held for one short section with no other lock taken inside, and the
// budget's trim takes them one at a time; the epoch is an atomic.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "aggregate/cache_budget.hpp"
#include "aggregate/footprint_rows.hpp"
#include "aggregate/signal_queries.hpp"
#include "hub/json_cache.hpp"
#include "types/clock.hpp"

namespace kestrune::hub {

class ChartCaches {
public:
  // Its name as command state; the hub's parts go by the hub's.
  static constexpr std::string_view state_name = "h";
  // `clock` times the entries and must outlive the caches.
  explicit ChartCaches(const types::Clock& clock, std::size_t budget_bytes = aggregate::CacheBudget::default_bytes)
      : clock_(clock), budget_(budget_bytes) {}

  const types::Clock& clock() const { return clock_; }
  aggregate::ResultCache& result_cache() { return result_cache_; }
  aggregate::SignalRangeCache& signal_cache() { return signal_cache_; }
  aggregate::LiveDetectors& live_detectors() { return live_detectors_; }
  JsonCache& json_cache() { return json_cache_; }
  // The statistics panel's replies by symbol.
  JsonCache& stats_cache() { return stats_cache_; }
  // Moves on whenever a trade may change bars that have closed; cached answers of older epochs are stale.
  const std::atomic<std::uint64_t>& history_epoch() const { return history_epoch_; }
  void raise_history_epoch() { history_epoch_.fetch_add(1, std::memory_order_relaxed); }
  // What the budgeted caches hold together.
  const aggregate::CacheBudget& budget() const { return budget_; }

  // Drops what is kept of a symbol leaving the watchlist.
  void remove_symbol(std::string_view symbol);

private:
  const types::Clock& clock_;
  aggregate::CacheBudget budget_;  // before the caches, which join it
  aggregate::ResultCache result_cache_{budget_};
  aggregate::SignalRangeCache signal_cache_{budget_};
  aggregate::LiveDetectors live_detectors_;
  JsonCache json_cache_{budget_};
  JsonCache stats_cache_{budget_};
  std::atomic<std::uint64_t> history_epoch_{0};
};

}  // namespace kestrune::hub
