/*
 * Keeps each series as an immutable snapshot behind a shared pointer, so a reader can go on using
 * what find gave it while add builds the successor. An add merges the new bars and spans with the
 * snapshot of the same epoch, swaps the series in, and moves its byte count from the old size to
 * the new one in the budget. The deque runs from least to most recently used: find and add put the
 * series they touch at the back, and drops come off the front. mutex_ guards the deque, and a
 * series' bytes must be released to the budget whenever it leaves.
 */
#include "aggregate/bar_text_cache.hpp"

#include <algorithm>
#include <functional>
#include <numeric>

#include "types/checked_math.hpp"

namespace kestrune::aggregate {

namespace {

// Both inputs ascending by start; on the same start the fresh bar wins. Bars ending by held_from are left out.
KeptBars merge_bars(const KeptBars& kept, KeptBars fresh, std::int64_t tf_ms, std::int64_t held_from) {
  // The end is exclusive: a bar at 120000 with a tf_ms of 60000 ends at 180000, so it goes when
  // held_from is 180000 and stays when it is 179999. The saturating sum keeps a start near the
  // maximum from overflowing.
  const auto still_held = [&](const KeptBar& bar) { return types::sat_add(bar.start, tf_ms) > held_from; };
  KeptBars merged;
  merged.reserve(kept.size() + fresh.size());
  auto old_bar = kept.begin();
  for (auto& bar : fresh) {
    for (; old_bar != kept.end() && old_bar->start < bar.start; ++old_bar) {
      if (still_held(*old_bar)) {
        merged.push_back(*old_bar);
      }
    }
    if (old_bar != kept.end() && old_bar->start == bar.start) {
      ++old_bar;
    }
    if (still_held(bar)) {
      merged.push_back(std::move(bar));
    }
  }
  for (; old_bar != kept.end(); ++old_bar) {
    if (still_held(*old_bar)) {
      merged.push_back(*old_bar);
    }
  }
  return merged;
}

// Both ascending and apart; touching or overlapping spans become one.
std::vector<BarSpan> merge_spans(const std::vector<BarSpan>& kept, BarSpan added) {
  std::vector<BarSpan> merged;
  merged.reserve(kept.size() + 1);
  // An empty span counts as placed already, so the default `covered` adds nothing.
  bool placed = added.from >= added.to;
  for (const auto& span : kept) {
    if (!placed && added.to < span.from) {
      merged.push_back(added);
      placed = true;
    }
    // The span grows as it swallows its neighbours and is stored only once none can touch it. With
    // [0, 60) and [120, 180) kept, adding [60, 120) gives first [0, 120), then [0, 180), stored
    // after the loop.
    if (!placed && span.to >= added.from) {
      added = {std::min(added.from, span.from), std::max(added.to, span.to)};
      continue;
    }
    merged.push_back(span);
  }
  if (!placed) {
    merged.push_back(added);
  }
  return merged;
}

}  // namespace

namespace {

constexpr std::size_t count_block_bytes = 16;  // make_shared's use and weak counts beside the string

// A block is a call's whole reply text, reserved for its longest case: what it holds is its capacity.
std::size_t block_bytes(const std::string& block) { return count_block_bytes + sizeof(std::string) + block.capacity(); }

}  // namespace

std::size_t kept_bar_bytes(const KeptBar& bar) { return sizeof(KeptBar) + block_bytes(*bar.block); }

std::size_t kept_bars_bytes(const KeptBars& bars) {
  std::vector<const std::string*> blocks;
  blocks.reserve(bars.size());
  for (const auto& bar : bars) {
    // Bars of one block lie next to each other, mostly.
    if (blocks.empty() || blocks.back() != bar.block.get()) {
      blocks.push_back(bar.block.get());
    }
  }
  // A merge can interleave bars of different calls, so a block may turn up again further on;
  // sorting by address brings the repeats together for unique. Three bars of one block then count
  // three records but one block.
  std::ranges::sort(blocks);
  const auto [gone, end] = std::ranges::unique(blocks);
  blocks.erase(gone, end);
  return std::transform_reduce(blocks.begin(), blocks.end(), bars.size() * sizeof(KeptBar), std::plus<>(),
                               [](const std::string* block) { return block_bytes(*block); });
}

// own_budget_ is declared before budget_ and so is built first, which the reference needs.
BarTextCache::BarTextCache(std::size_t budget_bytes)
    : own_budget_(std::make_unique<CacheBudget>(budget_bytes)), budget_(*own_budget_) {
  budget_.join(*this);
}

BarTextCache::BarTextCache(CacheBudget& budget) : budget_(budget) { budget_.join(*this); }

// A shared budget outlives this cache and would otherwise go on counting its bytes.
BarTextCache::~BarTextCache() { budget_.release(held_bytes()); }

std::shared_ptr<const KeptSeries> BarTextCache::find(const BarSeriesKey& key, SymbolEpochMark epoch) {
  const std::scoped_lock lock(mutex_);
  const auto found = std::ranges::find_if(series_, [&](const Series& series) { return series.is(key); });
  // A series of another epoch is left in place: a later add decides by the marks whether to
  // replace it.
  if (found == series_.end() || found->epoch != epoch) {
    return nullptr;
  }
  auto kept = found->kept;
  // The series is moved out and erased before it is pushed, because push_back on a deque
  // invalidates `found`.
  Series used = std::move(*found);
  used.used = budget_.next_use();
  series_.erase(found);
  series_.push_back(std::move(used));
  return kept;
}

void BarTextCache::add(const BarSeriesKey& key, SymbolEpochMark epoch, KeptBars bars, std::int64_t held_from,
                       BarSpan covered) {
  // The lock ends with add_locked. drop_oldest takes mutex_ itself, so a trim that came back to
  // this cache under the lock would lock it twice.
  add_locked(key, epoch, std::move(bars), held_from, covered);
  budget_.trim();
}

void BarTextCache::add_locked(const BarSeriesKey& key, SymbolEpochMark epoch, KeptBars bars, std::int64_t held_from,
                              BarSpan covered) {
  const std::scoped_lock lock(mutex_);
  const auto found = std::ranges::find_if(series_, [&](const Series& series) { return series.is(key); });
  const KeptSeries none;
  const KeptSeries* kept = &none;
  if (found != series_.end()) {
    // A slow writer that began before the epoch moved on must not overwrite newer bars.
    if (found->epoch > epoch) {
      return;
    }
    if (found->epoch == epoch) {
      kept = found->kept.get();
    }
  }
  // `kept` points into the series found, so the merge has to finish before that series is erased.
  // With an older epoch it points at the empty `none`, which turns the merge into a replacement.
  auto merged = std::make_shared<KeptSeries>(KeptSeries{
      .bars = merge_bars(kept->bars, std::move(bars), key.tf_ms, held_from),
      .covered = merge_spans(kept->covered, covered),
  });
  const std::size_t bytes = kept_bars_bytes(merged->bars) + merged->covered.size() * sizeof(BarSpan);
  if (found != series_.end()) {
    budget_.release(found->bytes);
    series_.erase(found);
  }
  // The former series is gone by now, so one that outgrows the budget leaves nothing behind.
  if (bytes > budget_.limit()) {
    return;
  }
  series_.push_back(Series{.symbol = std::string(key.symbol), .tf_ms = key.tf_ms, .group = key.group,
                           .mask = key.mask, .epoch = epoch, .kept = std::move(merged), .bytes = bytes,
                           .used = budget_.next_use()});
  budget_.add(bytes);
  // The new series sits at the back, so the count limit takes others first.
  while (series_.size() > capacity) {
    drop_front();
  }
}

void BarTextCache::remove_symbol(std::string_view symbol) {
  const std::scoped_lock lock(mutex_);
  // The predicate runs once per series, so its bytes are released exactly once.
  std::erase_if(series_, [&](const Series& series) {
    if (series.symbol != symbol) {
      return false;
    }
    budget_.release(series.bytes);
    return true;
  });
}

std::optional<std::uint64_t> BarTextCache::oldest_use() const {
  const std::scoped_lock lock(mutex_);
  return series_.empty() ? std::nullopt : std::optional(series_.front().used);
}

void BarTextCache::drop_oldest() {
  const std::scoped_lock lock(mutex_);
  if (!series_.empty()) {
    drop_front();
  }
}

// Needs a non-empty deque; the bytes are read before the pop destroys the record.
void BarTextCache::drop_front() {
  budget_.release(series_.front().bytes);
  series_.pop_front();
}

std::size_t BarTextCache::size() const {
  const std::scoped_lock lock(mutex_);
  return series_.size();
}

std::size_t BarTextCache::bytes() const {
  const std::scoped_lock lock(mutex_);
  return held_bytes();
}

std::size_t BarTextCache::held_bytes() const {
  return std::transform_reduce(series_.begin(), series_.end(), std::size_t{0}, std::plus<>(),
                               [](const Series& series) { return series.bytes; });
}

}  // namespace kestrune::aggregate
