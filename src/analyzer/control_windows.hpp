// The quiet comparison windows of a run: the stretches around each move they must keep clear of, the seeded
// draw of control times per coin, and the run-seeded key that orders the pooled times, so the same run over the
// same data compares against the same windows.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "analyzer/run_records.hpp"

namespace kestrune::analyzer {

struct ExclusionWindow {
  std::int64_t start = 0;
  std::int64_t end = 0;
  bool operator==(const ExclusionWindow&) const = default;
};

// 45 minutes before each move's start to 45 minutes after the bar that reached its threshold, in move order.
std::vector<ExclusionWindow> move_exclusion_windows(std::span<const Move> moves);

// Up to `count` whole-minute times in [range_start, range_end] drawn by xorshift64 from seed | 1, in the order
// accepted: each with its 30-minute lead-in and its window inside the range, clear of every exclusion and an
// hour from every time accepted before. At most count x 200 draws; a range under two hours gives none.
std::vector<std::int64_t> sample_control_times(std::uint64_t seed, std::uint64_t count, std::int64_t range_start,
                                               std::int64_t range_end, std::int64_t window_ms,
                                               std::span<const ExclusionWindow> exclusions);

// FNV-1a 64 of the run id.
std::uint64_t run_seed(std::string_view run_id);
// The draw's seed for the coin at `position` of the run's list of coins with moves.
std::uint64_t coin_seed(std::uint64_t run_seed, std::size_t position);
// FNV-1a 64 of the symbol started from run_seed XOR t instead of the offset basis; pooled control windows are
// ordered by it, ascending.
std::uint64_t pool_key(std::uint64_t run_seed, std::string_view symbol, std::int64_t t);

}  // namespace kestrune::analyzer
