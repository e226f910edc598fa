/*
 * Checks the bookkeeping of loaded history as sorted, separate time ranges: merging a new range
 * in, writing and reading the list as JSON, and choosing the next slice to load. The walk-down
 * test joins the ends: each slice returned is merged back into the ranges, which moves the next
 * one further down.
 */
#include "hub/hist_ranges.hpp"
#include "types/time_units.hpp"

#include <gtest/gtest.h>

namespace kestrune::hub {
namespace {

TEST(MergeHistRange, TouchingRangesMergeAndApartOnesStay) {
  // 20 meets 20 and merges, while 20 and 21 stay two ranges, so even a distance of 1 keeps them
  // apart.
  EXPECT_EQ(merge_hist_range(merge_hist_range({}, {10, 20}), {20, 30}), (HistRanges{{10, 30}}));
  EXPECT_EQ(merge_hist_range(merge_hist_range({}, {10, 20}), {21, 30}), (HistRanges{{10, 20}, {21, 30}}));
  // A range bridging two merges all three; one inside another changes nothing.
  EXPECT_EQ(merge_hist_range({{10, 20}, {30, 40}}, {15, 35}), (HistRanges{{10, 40}}));
  EXPECT_EQ(merge_hist_range({{10, 40}}, {15, 20}), (HistRanges{{10, 40}}));
  EXPECT_EQ(merge_hist_range({{30, 40}}, {1, 2}), (HistRanges{{1, 2}, {30, 40}}));
}

struct ParseCase {
  std::string_view name;
  std::string_view text;
  HistRanges want;
};

// With the cutoff at 100, [50,150] becomes [100,150], while [10,100] would be left empty and goes.
// One bad member empties the whole list: short_pair loses its valid [100,200] too.
const ParseCase parse_cases[] = {
    {"plain", "[[100,200],[300,400]]", {{100, 200}, {300, 400}}},
    {"ended_before_cut", "[[10,90],[300,400]]", {{300, 400}}},
    {"ending_at_cut_dropped", "[[10,100]]", {}},
    {"straddling_raised", "[[50,150]]", {{100, 150}}},
    {"not_json", "[[1,2", {}},
    {"not_a_list", "{\"a\":1}", {}},
    {"short_pair", "[[100,200],[300]]", {}},
    {"text_member", "[[\"100\",200]]", {}},
    {"fraction", "[[100.5,200]]", {}},
};

TEST(ParseHistRanges, CutToTheRetentionAndRefusingAnyOtherShape) {
  for (const auto& c : parse_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_hist_ranges(c.text, /*cutoff=*/100), c.want);
  }
  EXPECT_EQ(hist_ranges_json({{1, 2}, {5, 9}}), "[[1,2],[5,9]]");
  EXPECT_EQ(parse_hist_ranges(hist_ranges_json({{1, 2}, {5, 9}}), 0), (HistRanges{{1, 2}, {5, 9}}));
  EXPECT_EQ(hist_ranges_key("BTCUSDT"), "hist:BTCUSDT");
}

using types::minute_ms;
constexpr std::int64_t slice = 10 * minute_ms;

TEST(NextHistorySlice, WalksDownInTenMinuteSlices) {
  const std::int64_t hi = 1'000'000'000;
  // 166 minutes 20 seconds make 16 full slices and a last one of 6 minutes 20 seconds, which is
  // cut at lo.
  const std::int64_t lo = hi - 166 * minute_ms - 20000;
  HistRanges loaded;
  for (int call = 1; call <= 17; ++call) {
    SCOPED_TRACE(call);
    const auto next = next_history_slice(loaded, lo, hi, slice);
    ASSERT_TRUE(next);
    const std::int64_t top = hi - (call - 1) * slice;
    EXPECT_EQ(next->top, top);
    EXPECT_EQ(next->start, call == 17 ? lo : top - slice);
    // Without this merge each call would return the same top slice again.
    loaded = merge_hist_range(loaded, {next->start, next->top});
  }
  EXPECT_FALSE(next_history_slice(loaded, lo, hi, slice));
}

TEST(NextHistorySlice, StepsBelowCoveredRangesToTheNextHole) {
  const std::int64_t hi = 1'000'000'000;
  const std::int64_t lo = hi - 166 * minute_ms - 20000;
  // The newest 15 minutes are covered, so the top drops to hi - 15 minutes; the next range ends at
  // hi - 60 minutes, leaving room for a full slice.
  const HistRanges ranges{{hi - 160 * minute_ms, hi - 60 * minute_ms}, {hi - 15 * minute_ms, hi}};
  EXPECT_EQ(next_history_slice(ranges, lo, hi, slice),
            (HistorySlice{.start = hi - 25 * minute_ms, .top = hi - 15 * minute_ms}));
  // The floor stops the slice at the range under the hole.
  EXPECT_EQ(next_history_slice({{hi - 20 * minute_ms, hi - 18 * minute_ms}, {hi - 15 * minute_ms, hi}}, lo, hi, slice),
            (HistorySlice{.start = hi - 18 * minute_ms, .top = hi - 15 * minute_ms}));
  // A range reaching down to lo and up to hi leaves nothing.
  EXPECT_FALSE(next_history_slice({{lo, hi}}, lo, hi, slice));
  EXPECT_FALSE(next_history_slice({{lo - 5, hi + 5}}, lo, hi, slice));
}

}  // namespace
}  // namespace kestrune::hub
