// The stretches of each series the replay database holds, per (symbol, key), so nothing is fetched twice. Keys:
// the candle sources ("binance", "spot", "bitunix"), "funding", "tf:{ms}:{source}", "d_fut", "d_spot",
// "px_{kind}" and "fd_{kind}".
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::bt::db {

struct Connection;

// Half-open [start_ms, end_ms); empty when start_ms >= end_ms.
struct TimeRange {
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;

  bool operator==(const TimeRange&) const = default;
};

// The stored ranges in start order: non-empty, neither overlapping nor touching.
std::expected<std::vector<TimeRange>, std::string> load_coverage(Connection& conn, std::string_view symbol,
                                                                 std::string_view key);

// Merges [start_ms, end_ms) into the stored ranges, rewritten in one transaction; an empty range does nothing.
// Two calls for one (symbol, key) must not overlap in time: the read happens before the transaction.
std::expected<void, std::string> add_coverage(Connection& conn, std::string_view symbol, std::string_view key,
                                              std::int64_t start_ms, std::int64_t end_ms);

// Drops empty ranges, sorts, and joins ranges that overlap or touch.
std::vector<TimeRange> merge_ranges(std::vector<TimeRange> ranges);

// The parts of [from_ms, to_ms) that no range covers; the ranges sorted by start, possibly overlapping.
std::vector<TimeRange> coverage_gaps(const std::vector<TimeRange>& ranges, std::int64_t from_ms, std::int64_t to_ms);

}  // namespace kestrune::bt::db
