/*
 * Changes and measures a book whose mutex the caller already holds. Stream levels land in the two
 * tick-keyed sides, the mid is taken from their best keys, and both pruning and heat recording
 * derive their key windows from that mid. Housekeeping ties these together and tells the depth
 * task when to stop.
 */
#include "book/book_state.hpp"

#include <utility>

#include "types/checked_math.hpp"
#include "types/price_rows.hpp"

namespace kestrune::book {
namespace {

// Levels beyond these multiples of the mid are dropped each second: 15 % either way.
constexpr double keep_low_of_mid = 0.85;
constexpr double keep_high_of_mid = 1.15;

std::int64_t ticks_toward_zero(double price, double tick) {
  return types::saturating_cast<std::int64_t>(price / tick);
}

}  // namespace

std::optional<double> mid_price(const BookState& book) {
  if (book.bids.empty() || book.asks.empty()) {
    return std::nullopt;
  }
  const std::int64_t best_bid = book.bids.rbegin()->first;
  const std::int64_t best_ask = book.asks.begin()->first;
  // Best bid 100 and best ask 103 at tick 0.5 give 203 × 0.5 × 0.5 = 50.75, so the mid may lie
  // between two ticks.
  return static_cast<double>(types::sat_add(best_bid, best_ask)) * 0.5 * book.tick;
}

void apply_levels(BookSide& side, const adapters::DepthLevels& levels, double tick) {
  for (const auto& [price, quantity] : levels) {
    const std::int64_t key = types::tick_row(price, tick);
    if (!(quantity > 0)) {  // a quantity that is no number is no level either
      side.erase(key);
    } else {
      // Quantities are absolute, so this replaces the old one instead of adding to it; a price
      // repeated in the list ends with its last quantity.
      side.insert_or_assign(key, quantity);
    }
  }
}

void prune_far_levels(BookState& book) {
  const auto mid = mid_price(book);
  if (!mid) {
    return;
  }
  const std::int64_t low = ticks_toward_zero(keep_low_of_mid * *mid, book.tick);
  const std::int64_t high = ticks_toward_zero(keep_high_of_mid * *mid, book.tick);
  // Only the outer end of each side is cut, and the limits themselves stay: a mid of 1001 at tick
  // 1 keeps bids from key 850 and asks up to key 1151.
  book.bids.erase(book.bids.begin(), book.bids.lower_bound(low));
  book.asks.erase(book.asks.upper_bound(high), book.asks.end());
}

std::vector<HeatLevel> bucket_levels(CombinedBuckets buckets) {
  std::vector<HeatLevel> levels;
  levels.reserve(buckets.size());
  for (const auto& [bucket, sums] : buckets) {
    levels.push_back({.bucket = bucket, .bid = sums.first, .ask = sums.second});
  }
  return levels;
}

void record_heat_snapshot(BookState& book, std::int64_t now_ms) {
  const auto mid = mid_price(book);
  if (!mid) {
    return;
  }
  const std::int64_t low = ticks_toward_zero(*mid * (1 - book.range_frac), book.tick);
  const std::int64_t high = ticks_toward_zero(*mid * (1 + book.range_frac), book.tick);
  // A width of 0 would divide by zero below.
  const std::int64_t width = book.bucket_ticks < 1 ? 1 : book.bucket_ticks;
  CombinedBuckets buckets;
  for (auto level = book.bids.lower_bound(low); level != book.bids.end(); ++level) {
    buckets[types::floor_div(level->first, width)].first += static_cast<float>(level->second);
  }
  for (auto level = book.asks.begin(); level != book.asks.end() && level->first <= high; ++level) {
    // Bids and asks share one map, so a bucket across the spread carries both sums: with width 10,
    // bid 1004 and ask 1006 both go to bucket 100.
    buckets[types::floor_div(level->first, width)].second += static_cast<float>(level->second);
  }
  book.history.push_back({.levels = bucket_levels(std::move(buckets)), .t = now_ms, .mid = *mid});
  while (book.history.size() > heat_history_cap) {
    book.history.pop_front();
  }
}

bool housekeep(BookState& book, std::int64_t now_ms) {
  // Exactly 60000 ms after the last poll the book still lives, while the strict comparison for
  // heat below has already stopped recording at that age.
  if (now_ms - book.last_poll_ms > book_keepalive_ms) {
    return false;
  }
  if (book.synced) {
    prune_far_levels(book);
    if (book.bucket_ticks > 0 && now_ms - book.last_heat_ms < book_keepalive_ms) {
      record_heat_snapshot(book, now_ms);
    }
  }
  return true;
}

void clear_book(BookState& book) {
  book.synced = false;
  book.running = false;
  // Swapping with an empty container hands the old nodes to a temporary that frees them at once.
  // Tick, bucket width and range stay for the next poll, which starts a new task because running
  // is now false.
  BookSide().swap(book.bids);
  BookSide().swap(book.asks);
  std::deque<HeatSnapshot>().swap(book.history);
}

}  // namespace kestrune::book
