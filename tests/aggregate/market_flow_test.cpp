/*
 * Checks how market_flow turns recorded trades into per-bar buy-minus-sell deltas and their
 * running sums. The fixture feeds five trades into one FlowState, and its run helper asks for the
 * four one-minute bars from 10:00, so the expected vectors there have four entries. The running
 * sum depends on the mode, which decides where counting starts, while the delta of a bar does not.
 * Tests that need other prices, no trades or extreme numbers build their own FlowState instead of
 * using the fixture.
 */
#include "aggregate/market_flow.hpp"

#include <limits>

#include <gtest/gtest.h>

#include "flow_fixture.hpp"

namespace kestrune::aggregate::flow {
namespace {

using types::VenueId;
using Values = std::vector<double>;

// gtest builds a new fixture for each TEST_F, so a test may ingest more trades without changing
// what the others see.
class MarketFlowTest : public testing::Test {
 protected:
  // 09:30 lies before the range: only the modes that reach back count it.
  MarketFlowTest() {
    state_.ingest(trade_at(at_10 - 30 * minute_ms, 10, 10, buy));
    state_.ingest(trade_at(at_10, 10, 2, buy));
    state_.ingest(trade_at(at_10 + minute_ms, 10, 1, sell));
    state_.ingest(trade_at(at_10 + 2 * minute_ms, 10, 4, buy, VenueId::okx, true));  // a late-starting source
    state_.ingest(trade_at(at_10 + 3 * minute_ms, 10, 3, buy));
  }

  // On an error the expectation records the message and an empty series comes back, so a following
  // at() on a missing key fails as well. The range end is exclusive: the bar opening at 10:04 is
  // not part of it.
  types::CvdSeries run(std::string_view mode, std::int64_t param = 0, std::int64_t session_off = 0,
                       std::uint32_t mask = types::all_mask) const {
    auto series = market_flow(state_, {.tf = minute_ms, .from = at_10, .to = at_10 + 4 * minute_ms, .mode = mode,
                                       .param = param, .session_off = session_off, .mask = mask});
    EXPECT_TRUE(series) << series.error();
    return series.value_or(types::CvdSeries{});
  }

  FlowState state_{1};
};

TEST_F(MarketFlowTest, FourModesOnOneFixture) {
  struct Case {
    const char* name;
    std::string_view mode;
    std::int64_t param;
    std::int64_t session_off;
    Values perp_cvd;
  };
  // The param column is a window length for rolling and an anchor time for manual. Perp deltas are
  // 2, -1, 0, 3 after the 10 bought at 09:30. The rolling hour still reaches 09:30 at each bar,
  // giving 10 + 2 = 12, then 11, 11, 14. With the anchor at 10:02, the first bar ends at 10:01 and
  // the net delta from there to the anchor is -1, so it shows 1. "Session" with a capital gets a
  // nonzero offset so that a case-insensitive match would show up as 12.
  const Case cases[] = {
      {"continuous", "continuous", 0, 0, {2, 1, 1, 4}},
      {"unknown text counts from the range start", "", 0, 0, {2, 1, 1, 4}},
      {"mode text is exact", "Session", 0, 10 * hour_ms + 2 * minute_ms, {2, 1, 1, 4}},
      // Sessions open at 10:02: the first two bars count from yesterday's 10:02, so 09:30 is in.
      {"session with offset", "session", 0, 10 * hour_ms + 2 * minute_ms, {12, 11, 0, 3}},
      {"rolling hour", "rolling", hour_ms, 0, {12, 11, 11, 14}},
      // Bars ending before the anchor show minus the net delta up to it.
      {"manual anchor", "manual", at_10 + 2 * minute_ms, 0, {1, 0, 0, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto series = run(c.mode, c.param, c.session_off);
    EXPECT_EQ(series.t, (std::vector<std::int64_t>{at_10, at_10 + minute_ms, at_10 + 2 * minute_ms,
                                                   at_10 + 3 * minute_ms}));
    EXPECT_EQ(series.cvd.at("perp"), c.perp_cvd);
    // Deltas are the same in every case, since the mode moves only the start of the running sum.
    EXPECT_EQ(series.delta.at("perp"), (Values{2, -1, 0, 3}));
    // This is the 09:30 minute, the oldest held, even though it lies before the requested range.
    EXPECT_EQ(series.buffer_start, at_10 - 30 * minute_ms);
  }
}

TEST_F(MarketFlowTest, GroupsAndLateSourcesPaddedWithZeros) {
  const auto series = run("continuous");
  // The okx trade arrives in the third bar, yet its series has an entry for each bar, so values
  // stay aligned with t. The group "all" adds perp and spot: 1 + 4 = 5 at 10:02 and 4 + 4 = 8 at
  // 10:03.
  EXPECT_EQ(series.cvd.at("spot"), (Values{0, 0, 4, 4}));
  EXPECT_EQ(series.cvd.at("all"), (Values{2, 1, 5, 8}));
  EXPECT_EQ(series.cvd.at("okx:spot"), (Values{0, 0, 4, 4}));
  EXPECT_EQ(series.delta.at("okx:spot"), (Values{0, 0, 4, 0}));
  EXPECT_EQ(series.cvd.at("binance:perp"), (Values{2, 1, 1, 4}));
  // Three groups (perp, spot, all) plus one series for each of the two sources that traded.
  EXPECT_EQ(series.cvd.size(), 5U);

  // Binance perp alone: the spot group is all zeros and okx:spot is absent.
  const auto binance = run("continuous", 0, 0, /*mask=*/1);
  EXPECT_EQ(binance.cvd.at("spot"), (Values{0, 0, 0, 0}));
  EXPECT_EQ(binance.cvd.at("all"), (Values{2, 1, 1, 4}));
  EXPECT_FALSE(binance.cvd.contains("okx:spot"));
  EXPECT_EQ(binance.delta.size(), 4U);
}

// Bybit buys 1 and then sells 1, so its running sum is 1, 0, 0, 0 and ends at zero. Its own series
// is dropped from both maps although two of its bars are not zero, but its trades still count in
// the group: perp starts at 2 + 1 = 3 and then falls by 2 to 1.
TEST_F(MarketFlowTest, SourceThatFallsBackToZeroIsLeftOut) {
  state_.ingest(trade_at(at_10, 10, 1, buy, VenueId::bybit));
  state_.ingest(trade_at(at_10 + minute_ms, 10, 1, sell, VenueId::bybit));
  const auto series = run("continuous");
  EXPECT_FALSE(series.cvd.contains("bybit:perp"));
  EXPECT_FALSE(series.delta.contains("bybit:perp"));
  EXPECT_EQ(series.cvd.at("perp"), (Values{3, 1, 1, 4}));
}

TEST(MarketFlow, UsdCountsNotional) {
  FlowState state(1);
  state.ingest(trade_at(0, 100, 2, buy));
  state.ingest(trade_at(1, 100, 1, sell));
  // Both trades fall into one bar. Counted in size the delta is 2 - 1 = 1; counted in notional it
  // is 200 - 100 = 100.
  for (const bool usd : {false, true}) {
    const auto series = market_flow(state, {.tf = minute_ms, .from = 0, .to = minute_ms, .usd = usd, .mask = 1});
    ASSERT_TRUE(series);
    EXPECT_EQ(series->delta.at("perp"), (Values{usd ? 100.0 : 1.0}));
  }
}

TEST(MarketFlow, EmptyStateGivesZeroGroups) {
  const FlowState state(1);
  const auto series = market_flow(state, {.tf = minute_ms, .from = 0, .to = 2 * minute_ms, .mask = types::all_mask});
  ASSERT_TRUE(series);
  EXPECT_EQ(series->buffer_start, 0);
  EXPECT_EQ(series->t.size(), 2U);
  // The three groups are present even with nothing held, filled with zeros to the length of t; no
  // single source gets a series.
  EXPECT_EQ(series->cvd.size(), 3U);
  EXPECT_EQ(series->cvd.at("all"), (Values{0, 0}));
  EXPECT_EQ(series->delta.at("spot"), (Values{0, 0}));
  // A range whose aligned start is not before to has no bars and no series.
  const auto none = market_flow(state, {.tf = minute_ms, .from = 5, .to = 0, .mask = types::all_mask});
  // The start 5 aligns down to 0, which equals the end, so even the three zero groups are missing
  // here.
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->t.empty());
  EXPECT_TRUE(none->cvd.empty());
}

TEST(MarketFlow, BadTimeframesAndHugeRangesAnswerAnError) {
  constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
  constexpr auto highest = std::numeric_limits<std::int64_t>::max();
  FlowState state(1);
  state.ingest(trade_at(0, 1, 1, buy));
  // The largest accepted timeframe is max_bar_ms itself: one more is refused here, while the loop
  // below passes it and gets the range error instead.
  for (const auto tf : {std::int64_t{0}, std::int64_t{-5}, max_bar_ms + 1, highest}) {
    EXPECT_EQ(market_flow(state, {.tf = tf, .from = 0, .to = 1}), std::unexpected(std::string("bad timeframe or row size")));
  }
  for (const auto& mode : {"continuous", "session", "rolling", "manual"}) {
    SCOPED_TRACE(mode);
    // The extreme from, to, param and session_off would overflow plain signed arithmetic, so each
    // mode has to reach the bar-count error without computing with them unguarded.
    EXPECT_EQ(market_flow(state, {.tf = max_bar_ms, .from = lowest, .to = highest, .mode = mode, .param = lowest,
                                  .session_off = highest, .mask = types::all_mask}),
              std::unexpected(std::string("range too long: more than 100000 bars")));
    // Exactly 100000 bars is still answered; the limit is inclusive. The anchor, window and offset
    // are again at the ends of int64, this time on a path that computes the sums.
    const auto capped = market_flow(state, {.tf = minute_ms, .from = 0, .to = 100000 * minute_ms, .mode = mode,
                                            .param = highest, .session_off = lowest, .mask = types::all_mask});
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->t.size(), 100000U);
  }
}

}  // namespace
}  // namespace kestrune::aggregate::flow
