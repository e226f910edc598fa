// The live order book of one symbol, as the depth task keeps it and the book poll reads it: levels keyed by
// whole ticks, the heat-map history and the settings the last poll left. Every field is guarded by `mutex`;
// the functions below expect it held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "adapters/depth_feed.hpp"

namespace kestrune::book {

// Price in whole ticks to absolute quantity.
using BookSide = std::map<std::int64_t, double>;

// One bucket of a heat snapshot; sums are single precision to keep 30 minutes of history small.
struct HeatLevel {
  std::int64_t bucket = 0;  // floor(key / width): keys bucket × width … bucket × width + width − 1
  float bid = 0;
  float ask = 0;
  bool operator==(const HeatLevel&) const = default;
};

struct HeatSnapshot {
  std::vector<HeatLevel> levels;  // ascending bucket
  std::int64_t t = 0;
  double mid = 0;
  bool operator==(const HeatSnapshot&) const = default;
};

// Thirty minutes at one snapshot a second.
inline constexpr std::size_t heat_history_cap = 1800;
// A book nobody polled for this long stops its task, and heat recording stops as long after the last poll
// that asked for buckets.
inline constexpr std::int64_t book_keepalive_ms = 60000;

struct BookState {
  std::mutex mutex;
  std::deque<HeatSnapshot> history;  // oldest first
  double tick = 0;
  std::int64_t bucket_ticks = 0;
  double range_frac = 0;  // half-width of the heat window as a fraction of the mid
  BookSide bids;          // highest key is the best bid
  BookSide asks;          // lowest key is the best ask
  std::int64_t last_poll_ms = 0;
  std::int64_t last_heat_ms = 0;
  bool synced = false;   // an event was applied since the last snapshot and nothing failed since
  bool running = false;  // a depth task was started and has not ended
  // Raised by a poll that changed `tick`: levels keyed with the old tick are gone, so the task reloads.
  std::uint64_t tick_changes = 0;
};

// Bucket to the single-precision (bid, ask) sums of a heat snapshot.
using CombinedBuckets = std::map<std::int64_t, std::pair<float, float>>;

// The map's entries as heat levels, ascending.
std::vector<HeatLevel> bucket_levels(CombinedBuckets buckets);

// (best bid key + best ask key) × 0.5 × tick; none while either side is empty.
std::optional<double> mid_price(const BookState& book);

// Applies the levels in order, keyed by the nearest whole tick: a quantity of 0 or less (or no number) removes the
// level, any other sets it.
void apply_levels(BookSide& side, const adapters::DepthLevels& levels, double tick);

// Drops bids below 85 % and asks above 115 % of the mid, so a long-running stream keeps small maps.
void prune_far_levels(BookState& book);

// Appends one snapshot of the levels within range_frac of the mid, in buckets of bucket_ticks (at least 1),
// and keeps at most heat_history_cap. Nothing without a mid.
void record_heat_snapshot(BookState& book, std::int64_t now_ms);

// The depth task's once-a-second care of a synced book: pruning, and a heat snapshot while a poll asked for
// buckets within the keep-alive. False, touching nothing, once the book is no longer polled.
bool housekeep(BookState& book, std::int64_t now_ms);

// Ends a book's live part: flags down, levels and history released.
void clear_book(BookState& book);

}  // namespace kestrune::book
