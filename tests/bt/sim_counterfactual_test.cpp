// The basic trades a skipped decision is scored against, their ATR, the single-entry variant and the
// excursions of a trade's result.
#include "bt/sim/counterfactual.hpp"

#include <gtest/gtest.h>

#include "bt/sim/result.hpp"
#include "sim_minutes.hpp"

namespace kestrune::bt::sim {
namespace {

using testing::at;
using testing::bar;
using testing::flat;

constexpr double r_tolerance = 1e-9;

// Bar i ranges i either side of 100 and closes there: its true range is 2i.
std::vector<Candle> widening(int count) {
  std::vector<Candle> out;
  for (int i = 0; i < count; ++i) {
    // Closing at 100 each time keeps the distance from the previous close at i, below the full
    // range of 2i, so the range alone decides.
    out.push_back(bar(at(0, i), 100, 100 + i, 100 - i, 100));
  }
  return out;
}

TEST(AtrOf, MeanOfTheLastFourteenTrueRanges) {
  // The first bar only supplies a previous close. Two bars therefore give a single true range,
  // which is too few, and three give the two averaged below.
  EXPECT_EQ(atr_of(widening(2)), std::nullopt);
  EXPECT_DOUBLE_EQ(atr_of(widening(3)).value_or(0), 3);  // (2 + 4) / 2
  EXPECT_DOUBLE_EQ(atr_of(widening(20)).value_or(0), 25);  // 2i for i = 6 to 19
  // A gap counts: |h - previous close| can exceed the bar's own range.
  EXPECT_DOUBLE_EQ(atr_of({{flat(0, 100), flat(60000, 110), flat(120000, 110)}}).value_or(0), 5);
  const auto flat_bars = testing::minutes(at(0, 0), at(0, 20), 250);
  EXPECT_EQ(atr_of(flat_bars), std::nullopt);
  // Bars without any range have no ATR, so one percent of the price stands in: 2.5 at 250.
  // Otherwise the stop would sit on the entry.
  EXPECT_DOUBLE_EQ(decision_atr(flat_bars, 250), 2.5);
  EXPECT_DOUBLE_EQ(decision_atr(widening(20), 250), 25);
}

TEST(NoTradeResult, BasicTradesFromTheDecision) {
  struct Case {
    const char* name;
    double atr;
    std::vector<Candle> minutes;
    std::string long_outcome, short_outcome;
    std::optional<std::int64_t> long_minutes, short_minutes;
    bool missed;
  };
  // The stop lies one ATR from the price and the target two. At 100 with ATR 1 the long has 99 and
  // 102, the short 101 and 98, so a high of 102.5 ends both. A bar from 97 to 103 touches stop and
  // target alike, and the stop wins. Minutes count from the decision, so the first minute gives 0,
  // and a trade reaching the end gets the full ten. `missed` is true where one side hit its
  // target.
  const Case cases[] = {
      {"a long at its target a minute on", 1,
       testing::minutes(at(7, 0), at(7, 5), 100,
                        {bar(at(7, 0), 100, 100.5, 99.5, 100), bar(at(7, 1), 100, 102.5, 100, 102)}),
       "all targets hit", "stop loss", 1, 1, true},
      {"flat bars: stops and targets one and two percent away",
       decision_atr(testing::minutes(at(6, 0), at(6, 20), 250), 250),
       testing::minutes(at(7, 0), at(7, 10), 250, {bar(at(7, 3), 250, 255, 250, 255)}), "all targets hit",
       "stop loss", 3, 3, true},
      {"nothing resolves before the end of the minutes", 1, testing::minutes(at(7, 0), at(7, 10), 100),
       "horizon reached", "horizon reached", 10, 10, false},
      {"both resolved in the first minute", 1,
       testing::minutes(at(7, 0), at(7, 3), 100, {bar(at(7, 0), 100, 103, 97, 100)}),
       "stop loss", "stop loss", 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double price = c.minutes.front().o;
    const auto result = no_trade_result(SimConfig{}, price, c.atr, at(7, 0), c.minutes, {});
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_DOUBLE_EQ(result->atr, c.atr);
    EXPECT_EQ(result->long_trade.outcome, c.long_outcome);
    EXPECT_EQ(result->short_trade.outcome, c.short_outcome);
    EXPECT_EQ(result->long_trade.minutes_to_resolution, c.long_minutes);
    EXPECT_EQ(result->short_trade.minutes_to_resolution, c.short_minutes);
    EXPECT_EQ(result->missed, c.missed);
    EXPECT_DOUBLE_EQ(result->best_r, std::max(result->long_trade.r, result->short_trade.r));
  }
}

TEST(NoTradeResult, ABasicLongAtItsTargetMakesJustUnderTwoR) {
  const auto minutes =
      testing::minutes(at(7, 0), at(7, 3), 100, {bar(at(7, 1), 100, 102.5, 100, 102)});
  const auto trade = basic_trade(Side::long_side, SimConfig{}, 100, 1, at(7, 0), minutes, {});
  ASSERT_TRUE(trade.has_value());
  // 100 units in at 100.02 as taker, out at 102 as maker.
  EXPECT_NEAR(trade->r, ((102 - 100.02) * 100 - 0.0006 * 10002 - 0.0002 * 10200) / 100, r_tolerance);
  // The move earns 198 USD and the fees take about 8.04, which leaves roughly 1.90 R. Slippage and
  // fees are what keep it below the nominal 2.
  EXPECT_LT(trade->r, 2);
  ASSERT_TRUE(trade->mfe_r && trade->mae_r);
  EXPECT_GE(*trade->mae_r, 0);
}

TEST(NoTradeResult, SettingsWithoutAnRAreRefused) {
  const auto minutes = testing::minutes(at(7, 0), at(7, 3), 100);
  // Results are divided by the amount at risk, so an account of 0 must come back as an error
  // instead of a meaningless R.
  EXPECT_EQ(no_trade_result(SimConfig{.account = 0}, 100, 1, at(7, 0), minutes, {}).error(),
            "Account size and risk per trade must be positive");
}

TEST(SingleEntryR, TheWholeSizeAtEntryOne) {
  const Plan one_entry{.side = Side::long_side, .entry1 = {.price = 100, .pct = 100}, .sl = 95,
                       .tps = {{.price = 110, .pct = 100}}};
  Plan two = one_entry;
  two.entry1.pct = 50;
  two.entry2 = EntrySpec{.price = 98, .pct = 50};
  // The low of 99.5 reaches the entry at 100 but not the one at 98, so the real plan would fill
  // only in part. The high of 111 then passes the target at 110.
  const auto minutes = testing::minutes(at(7, 0), at(7, 5), 101,
                                        {bar(at(7, 0), 101, 101, 99.5, 101), bar(at(7, 2), 101, 111, 101, 110)});
  auto single = *place_plan(one_entry, SimConfig{}, at(7, 0), 101);
  // A plan that already has one entry offers no variant to compare with.
  EXPECT_EQ(single_entry_r(single, minutes, {}), std::nullopt);
  // Placed but not run: single_entry_r is given the minutes and works out the variant from them.
  // Risking 100 USD over the 5 from entry to stop gives the 20 units.
  const auto real = *place_plan(two, SimConfig{}, at(7, 0), 101);
  // 20 units at 100 and out at 110, both as maker, in the real trade's R of 100 USD.
  EXPECT_NEAR(single_entry_r(real, minutes, {}).value_or(0), (200 - 0.4 - 0.44) / 100, r_tolerance);
}

TEST(TradeResult, Excursions) {
  struct Case {
    const char* name;
    Plan plan;
    double placed_price;
    std::vector<Candle> minutes;
    std::optional<double> mfe, mae;
    std::optional<std::int64_t> sl_reached;
  };
  // Without targets, only the stop or the end of the minutes can finish this trade. One R is the 5
  // between entry and stop.
  const Plan limit_long{.side = Side::long_side, .entry1 = {.price = 100, .pct = 100}, .sl = 95};
  // The first trade fills at 100 and sees a high of 106, so its best excursion is 6 / 5 = 1.2, and
  // the worst is a real 0, not a missing value. In the second, the price stays at 101 and never
  // comes down to the limit. In the third, the price opens at 95, so the entry equals the stop,
  // the distance to divide by is zero and no excursion exists, though the stop still counts as
  // reached in that first minute.
  const Case cases[] = {
      {"a long that only rose has no adverse excursion", limit_long, 100,
       testing::minutes(at(7, 0), at(7, 4), 100, {bar(at(7, 1), 101, 106, 101, 105)}), 1.2, 0, std::nullopt},
      {"a trade that never filled has none", limit_long, 101, testing::minutes(at(7, 0), at(7, 4), 101),
       std::nullopt, std::nullopt, std::nullopt},
      {"an average entry at the stop has none", limit_long, 101,
       testing::minutes(at(7, 0), at(7, 4), 95, {bar(at(7, 0), 95, 96, 94, 95)}), std::nullopt, std::nullopt,
       at(7, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto trade = *place_plan(c.plan, SimConfig{}, at(7, 0), c.placed_price);
    // Must come before trade_result, which reads the fills and exits this leaves in the trade.
    run_to_horizon(trade, c.minutes, {});
    const auto result = trade_result(trade, c.minutes);
    EXPECT_EQ(result.mfe_r.has_value(), c.mfe.has_value());
    EXPECT_EQ(result.mae_r.has_value(), c.mae.has_value());
    // Presence is checked separately above, so a missing value shows up there as a failure and is
    // not dereferenced here.
    if (c.mfe && result.mfe_r && result.mae_r) {
      EXPECT_NEAR(*result.mfe_r, *c.mfe, 1e-6);
      EXPECT_NEAR(*result.mae_r, *c.mae, 1e-6);
    }
    EXPECT_EQ(result.sl_reached_after_ms, c.sl_reached);
  }
}

}  // namespace
}  // namespace kestrune::bt::sim
