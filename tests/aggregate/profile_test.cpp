/*
 * Checks the price-row summaries: the value area around the busiest row, the volume profile of a
 * time range, and the TPO rows that record in a 64-bit mask which periods touched a price. The
 * value area is tested on hand-made rows, while the other two read a FlowState filled with trades.
 * Both work on whole minutes but treat a range start inside a minute differently: the profile
 * takes that minute in, the TPO rows leave it out.
 */
#include "aggregate/profile.hpp"

#include <limits>

#include <gtest/gtest.h>

#include "flow_fixture.hpp"
#include "types/json_write.hpp"

namespace kestrune::aggregate::flow {
namespace {

using types::FootprintCell;

// Builds consecutive rows upwards from first_row with all volume on the ask side, so a row's total
// is just the number given.
std::vector<FootprintCell> rows_of(std::int64_t first_row, std::initializer_list<float> volumes) {
  std::vector<FootprintCell> rows;
  for (const float volume : volumes) {
    rows.push_back({.row = first_row++, .bid = 0, .ask = volume});
  }
  return rows;
}

TEST(ValueArea, Table) {
  struct Case {
    const char* name;
    std::vector<FootprintCell> rows;
    double va_pct;
    ValueArea want;
  };
  // The wanted values are point of control, upper edge, lower edge and total. The band grows by up
  // to two rows at a time on the side whose next two rows hold more. With the point of control at
  // the top, the target is 0.9 * 13 = 11.7: 10 plus the two rows below gives 12, so it stops at
  // row 2. At the bottom the target is 12.6, and 10 + 2 = 12 falls short, so a second step runs up
  // to row 5.
  const Case cases[] = {
      // up = 2 + 1 and down = 2 + 1 tie, so the band grows upwards and stops at 13 of 16.
      {"grows towards the larger side, up on a tie", rows_of(1, {1, 2, 10, 2, 1}), 0.7, {3, 5, 3, 16}},
      {"lowest row among equal maxima", rows_of(10, {5, 9, 9, 2}), 0.1, {11, 11, 11, 25}},
      {"va_pct 0 keeps the point of control alone", rows_of(1, {1, 2, 10, 2, 1}), 0, {3, 3, 3, 16}},
      {"va_pct 1 takes every row", rows_of(1, {1, 2, 10, 2, 1}), 1, {3, 5, 1, 16}},
      {"more than 1 stops once every row is in", rows_of(1, {1, 2, 10, 2, 1}), 5, {3, 5, 1, 16}},
      {"NaN keeps the point of control alone", rows_of(1, {1, 2}), std::numeric_limits<double>::quiet_NaN(),
       {2, 2, 2, 3}},
      {"poc at the bottom grows only upwards", rows_of(1, {10, 1, 1, 1, 1}), 0.9, {1, 5, 1, 14}},
      {"poc at the top grows only downwards", rows_of(1, {1, 1, 1, 10}), 0.9, {4, 4, 2, 13}},
      {"gaps between rows count as neighbours",
       {{.row = 10, .bid = 1, .ask = 0}, {.row = 20, .bid = 5, .ask = 0}},
       1,
       {20, 20, 10, 6}},
      {"no rows", {}, 0.7, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(value_area(c.rows, c.va_pct), c.want);
  }
}

TEST(VolumeProfileTest, RangeRowsAndJson) {
  FlowState state(1);
  state.ingest(trade_at(at_10 + 5, 10, 1, sell));
  state.ingest(trade_at(at_10 + 6, 11, 3, buy));
  state.ingest(trade_at(at_10 + 60000, 11, 1, sell, types::VenueId::okx, true));
  state.ingest(trade_at(at_10 + 120000, 50, 9, buy));  // after the range
  // The range starts 30 ms into 10:00, after the first two trades, yet both count because the
  // minute is taken whole. The reply repeats the start as asked, not rounded. Row 11 holds 4 of 5,
  // above the 3.5 that 0.7 asks for, so both edges stay on it.
  const auto profile = volume_profile(state, at_10 + 30, at_10 + 120000, 1, types::all_mask, 0.7);
  EXPECT_EQ(types::write_json(profile.to_value()),
            "{\"end\":" + std::to_string(at_10 + 120000) +
                ",\"poc\":11,\"rows\":[[10,1.0,0.0],[11,1.0,3.0]],\"start\":" + std::to_string(at_10 + 30) +
                ",\"total\":5.0,\"vah\":11,\"val\":11}");
  // The mask selects a venue bit that none of these trades has, which gives an empty profile, not
  // an error.
  const auto none = volume_profile(state, at_10, at_10 + 120000, 1, /*mask=*/1U << 7, 0.7);
  EXPECT_TRUE(none.rows.empty());
  EXPECT_EQ(none.total, 0);
  // Rounding the lowest int64 down to a minute would leave the type's range; the answer must still
  // be empty.
  EXPECT_TRUE(volume_profile(state, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min(),
                             1, types::all_mask, 0.7)
                  .rows.empty());
}

std::vector<TpoRow> tpo_of(const FlowState& state, std::int64_t from, std::int64_t to, std::int64_t period) {
  auto rows = tpo_rows(state, from, to, 1, types::all_mask, period);
  EXPECT_TRUE(rows) << rows.error();
  return rows.value_or(std::vector<TpoRow>{});
}

TEST(TpoRows, PeriodBitsAndRanges) {
  FlowState state(1);
  state.ingest(trade_at(at_10, 7, 1, buy));
  state.ingest(trade_at(at_10 + 29 * minute_ms, 10, 1, buy));
  state.ingest(trade_at(at_10 + 29 * minute_ms + 1, 12, 1, sell));  // 10:29 spans rows 10 to 12
  state.ingest(trade_at(at_10 + 30 * minute_ms, 11, 1, buy));
  state.ingest(trade_at(at_10 + 64 * minute_ms, 20, 1, buy));  // 11:04

  // Bit k is set when a row was touched in period k, counted from the range start. Row 11 has no
  // trade at 10:29 but lies between that minute's low of 10 and high of 12, so it gets bit 0; the
  // 10:30 trade adds bit 1, making 3. The 11:04 trade is in period 2, hence 4.
  EXPECT_EQ(tpo_of(state, at_10, at_10 + 2 * hour_ms, 1800000),
            (std::vector<TpoRow>{{7, 1}, {10, 1}, {11, 3}, {12, 1}, {20, 4}}));
  // One-minute periods: 11:04 is period 64 and ignored.
  EXPECT_EQ(tpo_of(state, at_10, at_10 + 2 * hour_ms, minute_ms),
            (std::vector<TpoRow>{{7, 1}, {10, std::uint64_t{1} << 29}, {11, 3ULL << 29}, {12, 1ULL << 29}}));
  // A range starting at 10:00:30 leaves out the minute 10:00.
  EXPECT_EQ(tpo_of(state, at_10 + 30000, at_10 + 30 * minute_ms, 1800000).front().row, 10);
}

TEST(TpoRows, WideMinuteIsCappedAndBit63IsText) {
  FlowState state(1);
  state.ingest(trade_at(at_10, 100, 1, buy));
  state.ingest(trade_at(at_10 + 1, 5000, 1, buy));
  state.ingest(trade_at(at_10 + 63 * minute_ms, 100, 1, buy));
  const auto rows = tpo_of(state, at_10, at_10 + hour_ms + 4 * minute_ms, minute_ms);
  // The first minute spans rows 100 to 5000 but fills only 2001 of them, counted from its low, so
  // the last is 2100.
  ASSERT_EQ(rows.size(), 2001U);
  EXPECT_EQ(rows.back().row, 2100);
  // Row 100 is touched in periods 0 and 63, so its mask is 2^63 + 1, too large for a signed 64-bit
  // number and therefore written as a string.
  EXPECT_EQ(types::write_json(rows.front().to_value()), R"([100,"9223372036854775809"])");
}

TEST(TpoRows, BadPeriodsAndExtremeRanges) {
  constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
  constexpr auto highest = std::numeric_limits<std::int64_t>::max();
  FlowState state(1);
  for (std::int64_t minute = 0; minute < 30 * 1440; minute += 7) {
    state.ingest(trade_at(minute * minute_ms, 10, 1, buy));
  }
  for (const std::int64_t period : {std::int64_t{0}, std::int64_t{-5}, lowest}) {
    EXPECT_EQ(tpo_rows(state, 0, 1, 1, 1, period), std::unexpected(std::string("bad timeframe or row size")));
  }
  // One-millisecond periods over 30 days: only the first minute lies in the 64 periods.
  EXPECT_EQ(tpo_of(state, 0, 30 * 1440 * minute_ms, 1), (std::vector<TpoRow>{{10, 1}}));
  // From the lowest time every minute lies 2^63 and more after from: period 1.
  EXPECT_EQ(tpo_of(state, lowest, highest, highest), (std::vector<TpoRow>{{10, 2}}));
  // A range that ends before it starts gives no rows and no error.
  EXPECT_TRUE(tpo_of(state, highest, lowest, 1).empty());
}

}  // namespace
}  // namespace kestrune::aggregate::flow
