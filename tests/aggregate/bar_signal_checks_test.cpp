#include "aggregate/bar_signal_checks.hpp"
#include "types/time_units.hpp"

#include <algorithm>

#include <gtest/gtest.h>

namespace kestrune::aggregate {
namespace {

constexpr std::int64_t bar_t = 600000;
using types::minute_ms;

// Tests one bar with M = 10 and tick 0.01, as the detector would after a quiet history.
class BarTest : public testing::Test {
 protected:
  std::vector<Signal> run(const FlowBar& bar, double mean_abs_delta = 0) const {
    // The detector hands the largest totals over sorted.
    std::vector<double> max_cells(max_cells_.begin(), max_cells_.end());
    std::ranges::sort(max_cells);
    const BarCheckContext context{.config = config_,
                                 .tick = 0.01,
                                 .group = 1,
                                 .bar_ms = minute_ms,
                                 .median_cell = median_,
                                 .mean_abs_delta = mean_abs_delta,
                                 .swings = swings_,
                                 .max_cells = max_cells};
    return check_bar(bar, context, /*live=*/false);
  }

  // Eight earlier bars between 100 and 102: enough for the default swing look-back of 10.
  void calm_swings() {
    for (std::int64_t back = 1; back <= 8; ++back) {
      swings_.push_back({bar_t - (9 - back) * minute_ms, 102, 100});
    }
  }

  static FlowBar bar_with(BarRows rows) {
    FlowBar bar;
    bar.t = bar_t;
    bar.rows = std::move(rows);
    return bar;
  }

  SignalConfig config_;
  double median_ = 10;
  std::deque<SwingPoint> swings_;
  std::deque<double> max_cells_;
};

TEST_F(BarTest, ImbalanceThreshold) {
  config_.stack_min = 1;
  struct Case {
    std::string_view name;
    double sell_below;
    std::size_t want;
  };
  // min_cell is 5; a buy of 30 needs the sell of the row below at most 10 (imb_ratio 3).
  for (const auto& c : {Case{"sell 9 below", 9, 1}, Case{"sell 11 below", 11, 0}}) {
    SCOPED_TRACE(c.name);
    const auto signals = run(bar_with({{100, {c.sell_below, 0}}, {101, {0, 30}}}));
    ASSERT_EQ(signals.size(), c.want);
    if (c.want == 1) {
      EXPECT_EQ(signals[0].kind, SignalKind::stacked_imbalance);
      EXPECT_EQ(signals[0].row_lo, 101);
    }
  }
  // The lowest row has no row below: the zero floor stands in.
  const auto lowest = run(bar_with({{100, {0, 5}}}));
  ASSERT_EQ(lowest.size(), 1U);
  EXPECT_EQ(lowest[0].side, SignalSide::bull);
}

TEST_F(BarTest, StackedRuns) {
  const auto three = run(bar_with({{10, {0, 40}}, {11, {0, 40}}, {12, {0, 40}}}));
  ASSERT_EQ(three.size(), 1U);
  EXPECT_EQ(three[0].side, SignalSide::bull);
  EXPECT_EQ(three[0].row_lo, 10);
  EXPECT_EQ(three[0].row_hi, 12);
  EXPECT_DOUBLE_EQ(three[0].vol, 120);
  EXPECT_DOUBLE_EQ(three[0].ratio, 4);
  EXPECT_EQ(three[0].strength, 75);
  EXPECT_TRUE(three[0].is_level);

  const auto two_rows = bar_with({{10, {0, 40}}, {11, {0, 40}}});
  EXPECT_TRUE(run(two_rows).empty());
  config_.stack_min = 0;  // counts as 1
  ASSERT_EQ(run(two_rows).size(), 1U);

  // Two runs of each side: bull runs first, each side in ascending rows.
  const auto four = run(bar_with({{1, {0, 40}}, {5, {40, 0}}, {9, {0, 40}}, {13, {40, 0}}}));
  ASSERT_EQ(four.size(), 4U);
  EXPECT_EQ(std::vector({four[0].row_lo, four[1].row_lo, four[2].row_lo, four[3].row_lo}),
            std::vector<std::int64_t>({1, 9, 5, 13}));
  EXPECT_EQ(four[2].side, SignalSide::bear);
}

TEST_F(BarTest, NothingWithoutStatisticsOrRows) {
  median_ = 0;
  EXPECT_TRUE(run(bar_with({{10, {0, 40}}, {11, {0, 40}}, {12, {0, 40}}})).empty());
  median_ = 10;
  EXPECT_TRUE(run(bar_with({})).empty());
}

TEST_F(BarTest, DeltaDivergence) {
  FlowBar bar = bar_with({{10000, {0.1, 0.1}}});
  bar.open = 100;
  bar.close = 101;
  bar.delta = -500;
  const auto plain = run(bar, /*mean_abs_delta=*/300);
  ASSERT_EQ(plain.size(), 1U);
  EXPECT_EQ(plain[0].kind, SignalKind::delta_divergence);
  EXPECT_EQ(plain[0].side, SignalSide::bull);
  EXPECT_DOUBLE_EQ(plain[0].ratio, 500.0 / 300);
  EXPECT_EQ(plain[0].strength, 46);
  EXPECT_FALSE(plain[0].strong);

  // At a new low it is strong; the fallback share keeps exhaustion from joining it.
  calm_swings();
  bar.high = 101;
  bar.low = 99.5;
  bar.fallback_share = 0.6;
  const auto strong = run(bar, 300);
  ASSERT_EQ(strong.size(), 1U);
  EXPECT_TRUE(strong[0].strong);
  EXPECT_EQ(strong[0].strength, 56);
  EXPECT_EQ(strong[0].row_lo, 9950);

  bar.close = 100;
  EXPECT_TRUE(run(bar, 300).empty());
}

TEST_F(BarTest, ExhaustionAndTheFallbackShare) {
  calm_swings();
  FlowBar bar = bar_with({{10200, {1, 1}}});
  bar.high = 102.5;
  bar.low = 101.5;
  const auto signals = run(bar);
  ASSERT_EQ(signals.size(), 1U);
  EXPECT_EQ(signals[0].kind, SignalKind::exhaustion);
  EXPECT_EQ(signals[0].side, SignalSide::bear);
  EXPECT_EQ(signals[0].row_lo, 10250);
  EXPECT_DOUBLE_EQ(signals[0].vol, 0);
  EXPECT_DOUBLE_EQ(signals[0].ratio, 10);
  EXPECT_EQ(signals[0].strength, 75);
  EXPECT_TRUE(signals[0].strong);

  bar.fallback_share = 0.6;  // prices of most minutes came from the all-perp candle
  EXPECT_TRUE(run(bar).empty());
}

TEST_F(BarTest, AbsorptionUnfinishedAuctionAndConfluence) {
  // Heavy buying at the top row that failed to hold: the bar closes near its low.
  FlowBar bar = bar_with({{11000, {3, 50}}, {10200, {1, 1}}});
  bar.high = 110;
  bar.low = 100;
  bar.close = 102;
  bar.open = 101;
  const auto signals = run(bar);
  // Absorption (bear: 50 >= 4 x M at the top row) and an unfinished auction (both sides >= 2.5) at that row.
  ASSERT_EQ(signals.size(), 2U);
  EXPECT_EQ(signals[0].kind, SignalKind::absorption);
  EXPECT_EQ(signals[0].side, SignalSide::bear);
  EXPECT_EQ(signals[1].kind, SignalKind::unfinished_auction);
  // 50 + min(2.5, 30) = 52 and 25 + 2 = 27, each raised by 15 for the other.
  EXPECT_EQ(signals[0].strength, 67);
  EXPECT_EQ(signals[1].strength, 42);

  bar.fallback_share = 0.6;
  EXPECT_TRUE(run(bar).empty());
}

// A bull stack at rows 10 to 12 (strength 75) and a naked point of control (strength 30) at a heavier row above:
// only signals of one side and of different kinds at most two rows apart raise each other by 15.
TEST_F(BarTest, ConfluenceWithinTwoRows) {
  struct Case {
    std::string_view name;
    BarRows extra_rows;
    double close;
    std::deque<double> max_cells;
    std::vector<std::uint8_t> want;
  };
  const Case cases[] = {
      {"three rows apart", {{15, {30, 30}}}, 0.20, {30}, {75, 30}},
      {"two rows apart", {{14, {30, 30}}}, 0.20, {30}, {90, 45}},
      {"opposite sides", {{14, {30, 30}}}, 0.10, {30}, {75, 30}},  // a close below the point of control: bear
      {"same kind", {{14, {0, 40}}, {15, {0, 40}}, {16, {0, 40}}}, 0.20, {}, {75, 75}},  // two bull stacks
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    max_cells_ = c.max_cells;
    FlowBar bar = bar_with({{10, {0, 40}}, {11, {0, 40}}, {12, {0, 40}}});
    bar.rows.insert(c.extra_rows.begin(), c.extra_rows.end());
    bar.close = c.close;
    std::vector<std::uint8_t> strengths;
    for (const auto& signal : run(bar)) {
      strengths.push_back(signal.strength);
    }
    EXPECT_EQ(strengths, c.want);
  }
}

TEST_F(BarTest, NakedPointOfControl) {
  FlowBar bar = bar_with({{100, {20, 20}}});
  bar.close = 0.99;
  EXPECT_TRUE(run(bar).empty());  // no earlier bar to compare with
  max_cells_ = {30};
  const auto signals = run(bar);
  ASSERT_EQ(signals.size(), 1U);
  EXPECT_EQ(signals[0].kind, SignalKind::naked_poc);
  EXPECT_EQ(signals[0].side, SignalSide::bear);  // the point of control lies above the close
  EXPECT_DOUBLE_EQ(signals[0].ratio, 40.0 / 30);

  // The quantile is the element at ceil((n - 1) x p) in ascending order, p limited to 0..1; the point of control
  // holds 40.
  struct Case {
    std::string_view name;
    double pct;
    double want_ratio;  // 0: no signal
  };
  const Case cases[] = {
      {"lowest", 0, 4}, {"below the range", -1, 4}, {"middle", 0.5, 40.0 / 30}, {"rounded up", 0.7, 1},
      {"highest", 0.8, 0}, {"above the range", 1.5, 0},
  };
  max_cells_ = {50, 10, 40, 30, 20};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    config_.naked_poc_pct = c.pct;
    const auto found = run(bar);
    if (c.want_ratio == 0) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    ASSERT_EQ(found.size(), 1U);
    EXPECT_DOUBLE_EQ(found[0].ratio, c.want_ratio);
  }
}

TEST(BarRowSpan, FromPricesOrRows) {
  FlowBar bar;
  EXPECT_FALSE(bar_row_span(0.5, 2, bar));
  bar.rows = {{-3, {1, 1}}, {7, {1, 1}}};
  EXPECT_EQ(bar_row_span(0.5, 2, bar), (RowSpan{7, -3}));
  bar.high = 10.25;  // 20.5 ticks rounds away from zero to 21, row 10
  bar.low = -1.0;    // -2 ticks, row -1
  EXPECT_EQ(bar_row_span(0.5, 2, bar), (RowSpan{10, -1}));
}

}  // namespace
}  // namespace kestrune::aggregate
