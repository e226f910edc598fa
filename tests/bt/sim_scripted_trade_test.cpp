// One long worked through by hand with the default settings: a limit entry, a funding payment, the first target
// with the stop moved to breakeven, and the breakeven exit.
#include <gtest/gtest.h>

#include <vector>

#include "bt/sim/result.hpp"
#include "bt/sim/trade.hpp"
#include "sim_minutes.hpp"

namespace kestrune::bt::sim {
namespace {

using testing::at;
using testing::bar;

// Loose enough for sums of decimals such as 0.22 and 0.59988 that a double can't hold exactly,
// tight enough that a missed fee or slippage fails.
constexpr double cents = 1e-9;

// The stop lies 5 below the entry, so one R is a price move of 5.
Plan scripted_plan() {
  return {.side = Side::long_side,
          .entry1 = {.price = 100, .pct = 100},
          .sl = 95,
          .tps = {{.price = 110, .pct = 50}, {.price = 120, .pct = 50}},
          .be_after_tp1 = true};
}

// Flat at 101 from 07:00, 108 after the target's minute, 100 after the exit's.
std::vector<Candle> scripted_minutes() {
  // The low of 99.5 reaches the limit at 100. The 08:30 bar passes 110 while its low of 101 stays
  // above the entry, so target and breakeven stop can't both trade in that minute. The low of 99.9
  // at 09:00 then reaches the moved stop.
  return testing::joined({testing::minutes(at(7, 0), at(8, 31), 101,
                                           {bar(at(7, 0), 101, 101.5, 99.5, 100.5),
                                            bar(at(8, 30), 101, 110.5, 101, 108)}),
                          testing::minutes(at(8, 31), at(9, 0), 108),
                          testing::minutes(at(9, 0), at(12, 0), 100, {bar(at(9, 0), 103, 103, 99.9, 100)})});
}

// Only 08:00 falls while the position is open; 00:00 is before the placement and 16:00 after the
// exit.
const std::vector<Settlement> every_eight_hours{
    {at(0, 0), 0.0001}, {at(8, 0), 0.0001}, {at(16, 0), 0.0001}};

TradeState placed() {
  auto trade = place_plan(scripted_plan(), SimConfig{}, at(7, 0), 101);
  // ASSERT_TRUE can't be used in a function that returns a value, so a refused plan is recorded as
  // a failure and an empty trade goes back to the caller.
  EXPECT_TRUE(trade.has_value());
  return trade.value_or(TradeState{});
}

TEST(ScriptedTrade, FillsPaysFundingAndExitsAtBreakeven) {
  auto trade = placed();
  // 20 units times the stop distance of 5 put 100 USD at risk, the R that the result test divides
  // by.
  EXPECT_DOUBLE_EQ(trade.planned_qty, 20);
  EXPECT_EQ(sim_step(trade, scripted_minutes(), every_eight_hours, false), std::nullopt);

  struct Expected {
    LevelKind kind;
    std::int64_t time;
    double price, qty, fee, pnl;
  };
  // Entry and target pay 0.02%: 100 * 20 * 0.0002 = 0.4 and 110 * 10 * 0.0002 = 0.22. The stop
  // slips from 100 to 99.98 and pays 0.06%: 999.8 * 0.0006 = 0.59988.
  const Expected fills[] = {{LevelKind::entry1, at(7, 0), 100, 20, 0.4, 0},
                            {LevelKind::tp1, at(8, 30), 110, 10, 0.22, 100},
                            {LevelKind::breakeven, at(9, 0), 99.98, 10, 0.59988, -0.2}};
  ASSERT_EQ(trade.fills.size(), std::size(fills));
  for (std::size_t i = 0; i < std::size(fills); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(trade.fills[i].kind, fills[i].kind);
    EXPECT_EQ(trade.fills[i].time_ms, fills[i].time);
    EXPECT_NEAR(trade.fills[i].price, fills[i].price, cents);
    EXPECT_NEAR(trade.fills[i].qty, fills[i].qty, cents);
    EXPECT_NEAR(trade.fills[i].fee, fills[i].fee, cents);
    EXPECT_NEAR(trade.fills[i].pnl, fills[i].pnl, cents);
  }
  // Funding is 20 * 101 * 0.0001 = 0.202, taken on the price at 08:00 and not on the entry price.
  const std::vector<LogLine> log{{at(7, 0), "Plan placed"},
                                 {at(7, 0), "Entry1 filled 2000.00 USDT @ {p:100}"},
                                 {at(8, 0), "Funding -0.2020 USD (rate 0.0100%)"},
                                 {at(8, 30), "Tp1 closed 1100.00 USDT @ {p:110}"},
                                 {at(8, 30), "SL moved to breakeven {p:100}"},
                                 {at(9, 0), "Breakeven closed 999.80 USDT @ {p:99.98}"},
                                 {at(9, 0), "Trade closed: stop loss"}};
  EXPECT_EQ(trade.log, log);
  EXPECT_EQ(trade.funding_lines, 1U);
  EXPECT_EQ(trade.status, TradeStatus::closed);
  EXPECT_EQ(trade.closed_ms, at(9, 0));
  EXPECT_EQ(trade.close_reason, "stop loss");
  // Stepping ends with the minute that closed the trade, though candles run on to 12:00.
  EXPECT_EQ(trade.next_ms, at(9, 1));
}

TEST(ScriptedTrade, ResultInMoneyAndR) {
  auto trade = placed();
  const auto candles = scripted_minutes();
  run_to_horizon(trade, candles, every_eight_hours);
  const auto result = trade_result(trade, candles);
  // Gross is 100 - 0.2; taking off fees of 1.21988 and funding of 0.202 leaves 98.37812, which is
  // 0.9837812 of the 100 USD at risk.
  EXPECT_NEAR(result.gross_pnl, 99.8, cents);
  EXPECT_NEAR(result.fees, 1.21988, cents);
  EXPECT_NEAR(result.funding, -0.202, cents);
  EXPECT_NEAR(result.net_pnl, 98.37812, cents);
  EXPECT_NEAR(result.net_r, 0.9837812, cents);
  EXPECT_NEAR(result.pct_account, 0.9837812, cents);
  EXPECT_TRUE(result.entry1_filled);
  EXPECT_FALSE(result.entry2_filled);
  ASSERT_TRUE(result.mfe_r && result.mae_r);
  // The best price is 110.5, so 10.5 / 5 = 2.1; the worst is the entry bar's low of 99.5, so 0.5 /
  // 5 = 0.1.
  EXPECT_NEAR(*result.mfe_r, 2.1, cents);
  EXPECT_NEAR(*result.mae_r, 0.1, cents);
  const std::vector<TpReach> reach{{.index = 1, .price = 110, .hit_in_trade = true},
                                   {.index = 2, .price = 120, .hit_in_trade = false}};
  EXPECT_EQ(result.tp_reach, reach);
  EXPECT_EQ(result.sl_reached_after_ms, std::nullopt);
}

TEST(ScriptedTrade, PausesAfterEachFillButNotAtFunding) {
  auto trade = placed();
  const auto candles = scripted_minutes();
  std::vector<std::int64_t> pauses;
  // A pause is the start of the minute after the fill. The last one comes with the trade already
  // closed, and the next call returns nothing and ends the loop.
  while (const auto pause = sim_step(trade, candles, every_eight_hours, true)) {
    pauses.push_back(*pause);
    // Stops the test if the simulation keeps pausing without moving on.
    ASSERT_LT(pauses.size(), 10U);
  }
  EXPECT_EQ(pauses, (std::vector<std::int64_t>{at(7, 1), at(8, 31), at(9, 1)}));
  EXPECT_NEAR(trade.funding, -0.202, cents);
  EXPECT_EQ(trade.close_reason, "stop loss");
}

}  // namespace
}  // namespace kestrune::bt::sim
