// The simulator's fills, exits, orders, expiry and funding, minute by minute; and the orders it refuses.
#include <gtest/gtest.h>

#include <vector>

#include "bt/sim/trade.hpp"
#include "bt/sim/view.hpp"
#include "sim_minutes.hpp"

namespace kestrune::bt::sim {
namespace {

using testing::at;
using testing::bar;
using testing::flat;

// Plays trade plans against hand-made minute candles and checks what the simulator leaves behind:
// fills, fees, funding, log lines and the reason for closing. A table covers most rules. Each row
// is placed, stepped one candle at a time and, if it queues no orders, run again in a single call
// that must give the same result. The separate tests cover what the table has no column for: log
// text, closing times, pauses, refused orders and the queue. Orders take effect only when a later
// step simulates a minute, so each test queues them before the step that should act on them.
constexpr double tiny = 1e-9;
// Const without an initializer, so it compiles only while every member of SimConfig has a default.
// The expected figures rest on those defaults: 1 percent of an account of 10000 puts 100 at risk,
// and dividing that by the distance to the stop gives the quantities.
const SimConfig defaults;
const SimConfig targets_first{.sl_first = false};

struct ExpectedFill {
  LevelKind kind;
  std::int64_t time;
  double price, qty, fee;
};

struct TimedOrder {
  // An index into the candles, not a clock time; an index past the last candle would never be
  // queued.
  std::size_t before_minute;  // queued at that minute's open, ahead of it
  Order order;
};

// Rows are filled by position, so a new member belongs at the end with a default, or every row
// shifts. The defaults from qty_left on let a row stop at its reason.
struct EdgeCase {
  const char* name;
  Plan plan;
  SimConfig cfg;
  // Sizes a market entry, which has no price of its own: 100 at risk over 100 - 95 gives a
  // quantity of 20. The slippage in the fill price does not change that; sizing from 100.02 would
  // give about 19.92.
  double placed_price;
  std::vector<Candle> candles;  // the first opens at the placement
  std::vector<ExpectedFill> fills;
  // None means the trade must still be open after the last candle.
  std::optional<std::string> reason;
  double qty_left = 0;
  std::vector<TimedOrder> orders = {};
  std::vector<Settlement> settlements = {};
  // Signed from the trader's side: negative is paid, positive received.
  double funding = 0;
  bool to_horizon = false;
};

// No entry price makes it a market order; a price makes it a limit.
Plan long_at(std::optional<double> entry, double sl, std::vector<TpSpec> tps = {}) {
  return {.side = Side::long_side, .entry1 = {.price = entry, .pct = 100}, .sl = sl, .tps = std::move(tps)};
}

Plan short_at(std::optional<double> entry, double sl) {
  return {.side = Side::short_side, .entry1 = {.price = entry, .pct = 100}, .sl = sl};
}

Plan with_expiry(Plan plan, std::int64_t minutes) {
  plan.expire_minutes = minutes;
  return plan;
}

// The quantity comes from the average distance to the stop. Entries at 100 and 98 with a stop at
// 95 lie 5 and 3 away, 4 on average, so 100 at risk buys 25 in all and 12.5 for each entry.
Plan two_entries(double first, double second, double sl) {
  return {.side = Side::long_side,
          .entry1 = {.price = first, .pct = 50},
          .entry2 = EntrySpec{.price = second, .pct = 50},
          .sl = sl};
}

// Shares of the position, not quantities: with 20 held each target closes 10.
const std::vector<TpSpec> two_targets{{.price = 110, .pct = 50}, {.price = 120, .pct = 50}};
const Order close_half{.kind = Order::Kind::close, .value = 0.5};
const Order close_all{.kind = Order::Kind::close, .value = 1};

// Minutes from 07:00, flat at `price` but for the bars given.
std::vector<Candle> run(int count, double price, std::initializer_list<Candle> bars = {}) {
  // A count of 60 ends at 8:00, since at() just adds up minutes. A bar timed outside the run
  // throws from vector::at rather than being dropped.
  return testing::minutes(at(7, 0), at(7, count), price, bars);
}

// Limit entries and targets pay the maker fee of 0.0002; market entries, stops, manual closes and
// the horizon pay the taker fee of 0.0006 and slip by 0.0002 against the trade. A limit that the
// placement's open already satisfies pays the taker fee as well, but fills at that open without
// slippage.
TEST(SimEdges, MinuteByMinute) {
  // The near-flat row turns on its numbers: a first target of 99.99999995 percent of 20 leaves
  // 0.00000001, under a billionth of 20, which is 0.00000002. The trade therefore closes with no
  // second target fill, though the high of 111 never reaches 120.
  const EdgeCase cases[] = {
      {"a long limit at or above the placement open fills at the open as taker",
       long_at(105, 95), defaults, 101, run(3, 101),
       {{LevelKind::entry1, at(7, 0), 101, 10, 0.0006 * 1010}}, std::nullopt, 10},
      {"later the same limit fills at its price as maker, also below the open",
       long_at(105, 95), defaults, 106, run(3, 106, {bar(at(7, 1), 104, 104, 103, 104)}),
       {{LevelKind::entry1, at(7, 1), 105, 10, 0.0002 * 1050}}, std::nullopt, 10},
      {"a long market entry pays the slippage above the open",
       long_at(std::nullopt, 95), defaults, 100, run(2, 100),
       {{LevelKind::entry1, at(7, 0), 100.02, 20, 0.0006 * 2000.4}}, std::nullopt, 20},
      {"a short market entry sells the slippage below the open",
       short_at(std::nullopt, 105), defaults, 100, run(2, 100),
       {{LevelKind::entry1, at(7, 0), 99.98, 20, 0.0006 * 1999.6}}, std::nullopt, 20},
      {"a minute opening beyond the stop exits at its open",
       long_at(std::nullopt, 95), defaults, 100, run(3, 100, {bar(at(7, 1), 94, 94, 93, 93)}),
       {{LevelKind::entry1, at(7, 0), 100.02, 20, 0.0006 * 2000.4},
        {LevelKind::sl, at(7, 1), 94 * 0.9998, 20, 0.0006 * 94 * 0.9998 * 20}},
       "stop loss"},
      {"stop and target in one minute: the stop first",
       long_at(std::nullopt, 95, two_targets), defaults, 100, run(3, 100, {bar(at(7, 1), 100, 111, 94, 100)}),
       {{LevelKind::entry1, at(7, 0), 100.02, 20, 0.0006 * 2000.4},
        {LevelKind::sl, at(7, 1), 95 * 0.9998, 20, 0.0006 * 95 * 0.9998 * 20}},
       "stop loss"},
      {"stop and target in one minute without sl_first: the target, then the stop takes the rest",
       long_at(std::nullopt, 95, two_targets), targets_first, 100, run(3, 100, {bar(at(7, 1), 100, 111, 94, 100)}),
       {{LevelKind::entry1, at(7, 0), 100.02, 20, 0.0006 * 2000.4},
        {LevelKind::tp1, at(7, 1), 110, 10, 0.0002 * 1100},
        {LevelKind::sl, at(7, 1), 95 * 0.9998, 10, 0.0006 * 95 * 0.9998 * 10}},
       "stop loss"},
      {"with sl_first the targets wait out the minute of an entry",
       long_at(100, 95, two_targets), defaults, 101,
       run(3, 105, {bar(at(7, 0), 101, 111, 99, 105), bar(at(7, 2), 105, 111, 105, 105)}),
       {{LevelKind::entry1, at(7, 0), 100, 20, 0.4}, {LevelKind::tp1, at(7, 2), 110, 10, 0.22}}, std::nullopt, 10},
      {"without sl_first a target fills in the minute of its entry",
       long_at(100, 95, two_targets), targets_first, 101, run(3, 105, {bar(at(7, 0), 101, 111, 99, 105)}),
       {{LevelKind::entry1, at(7, 0), 100, 20, 0.4}, {LevelKind::tp1, at(7, 0), 110, 10, 0.22}}, std::nullopt, 10},
      {"targets of 30, 30 and 40 percent close 30 %, 30/70 of the rest and the remainder",
       long_at(std::nullopt, 95, {{110, 30}, {120, 30}, {130, 40}}), defaults, 100,
       run(3, 100, {bar(at(7, 1), 100, 131, 100, 100)}),
       {{LevelKind::entry1, at(7, 0), 100.02, 20, 0.0006 * 2000.4},
        {LevelKind::tp1, at(7, 1), 110, 6, 0.0002 * 660},
        {LevelKind::tp2, at(7, 1), 120, 6, 0.0002 * 720},
        {LevelKind::tp3, at(7, 1), 130, 8, 0.0002 * 1040}},
       "all targets hit"},
      {"the breakeven move waits for the end of the target's minute",
       [] {
         // Built in a lambda because long_at has no parameter for the breakeven flag. The target's
         // minute also trades down to 99, below the entry at 100.02, so a stop moved at once would
         // take the other half in that same minute.
         auto plan = long_at(std::nullopt, 95, two_targets);
         plan.be_after_tp1 = true;
         return plan;
       }(),
       targets_first, 100, run(3, 101, {flat(at(7, 0), 100), bar(at(7, 1), 100, 111, 99, 101)}),
       {{LevelKind::entry1, at(7, 0), 100.02, 20, 0.0006 * 2000.4},
        {LevelKind::tp1, at(7, 1), 110, 10, 0.0002 * 1100}},
       std::nullopt, 10},
      {"expiry with nothing filled ends the trade in the minute 30 minutes after placement",
       with_expiry(long_at(90, 85), 30), defaults, 100, run(40, 100), {}, "entry expired"},
      {"expiry after entry 1 filled drops only entry 2",
       with_expiry(two_entries(100, 98, 95), 30), defaults, 101,
       run(40, 100.5, {bar(at(7, 0), 101, 101, 99.5, 100.5)}),
       {{LevelKind::entry1, at(7, 0), 100, 12.5, 0.0002 * 1250}}, std::nullopt, 12.5},
      {"a close of one half halves the position",
       long_at(std::nullopt, 95), defaults, 100, run(3, 100),
       {{LevelKind::entry1, at(7, 0), 100.02, 20, 0.0006 * 2000.4},
        {LevelKind::manual, at(7, 1), 99.98, 10, 0.0006 * 999.8}},
       std::nullopt, 10, {{1, close_half}}},
      {"a close of the whole closes the trade",
       long_at(std::nullopt, 95), defaults, 100, run(3, 100),
       {{LevelKind::entry1, at(7, 0), 100.02, 20, 0.0006 * 2000.4},
        {LevelKind::manual, at(7, 1), 99.98, 20, 0.0006 * 1999.6}},
       "manual close", 0, {{1, close_all}}},
      {"a close before any fill cancels the trade",
       long_at(90, 85), defaults, 100, run(3, 100), {}, "cancelled before fill", 0, {{0, close_half}}},
      {"no funding while flat, then funding on the open quantity",
       long_at(90, 85), defaults, 100, run(30, 100, {bar(at(7, 10), 91, 91, 90, 90)}),
       {{LevelKind::entry1, at(7, 10), 90, 20, 0.0002 * 1800}}, std::nullopt, 20, {},
       {{at(7, 5), 0.0001}, {at(7, 20), 0.0001}}, -20 * 100 * 0.0001},
      {"an exit leaving less than a billionth of the planned quantity is flat",
       long_at(std::nullopt, 95, {{110, 99.99999995}, {120, 0.00000005}}), defaults, 100,
       run(3, 100, {bar(at(7, 1), 100, 111, 100, 100)}),
       {{LevelKind::entry1, at(7, 0), 100.02, 20, 0.0006 * 2000.4},
        {LevelKind::tp1, at(7, 1), 110, 20, 0.0002 * 2200}},
       "all targets hit"},
      {"a short held through quiet minutes receives funding, then takes its target",
       {.side = Side::short_side, .entry1 = {.pct = 100}, .sl = 105, .tps = {{95, 100}}}, defaults, 100,
       run(60, 100, {bar(at(7, 45), 100, 100, 94.5, 95)}),
       {{LevelKind::entry1, at(7, 0), 99.98, 20, 0.0006 * 1999.6}, {LevelKind::tp1, at(7, 45), 95, 20, 0.0002 * 1900}},
       "all targets hit", 0, {}, {{at(7, 30), 0.0001}}, 20 * 100 * 0.0001},
      {"a long held through quiet minutes stops where the low only touches the stop",
       long_at(std::nullopt, 95), defaults, 100, run(60, 100, {bar(at(7, 40), 100, 100, 95, 96)}),
       {{LevelKind::entry1, at(7, 0), 100.02, 20, 0.0006 * 2000.4},
        {LevelKind::sl, at(7, 40), 95 * 0.9998, 20, 0.0006 * 95 * 0.9998 * 20}},
       "stop loss"},
      {"the horizon closes the open position at the last close less slippage",
       long_at(std::nullopt, 95), defaults, 100, run(3, 100, {bar(at(7, 2), 100, 101, 99, 101)}),
       {{LevelKind::entry1, at(7, 0), 100.02, 20, 0.0006 * 2000.4},
        {LevelKind::horizon, at(7, 3), 101 * 0.9998, 20, 0.0006 * 101 * 0.9998 * 20}},
       "horizon reached", 0, {}, {}, 0, true},
      {"the horizon with nothing filled",
       long_at(90, 85), defaults, 100, run(3, 100), {}, "never filled", 0, {}, {}, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Placed at the first candle's open time, which is also where the expiry minutes count from.
    auto placed = place_plan(c.plan, c.cfg, c.candles.front().open_time, c.placed_price);
    ASSERT_TRUE(placed.has_value()) << placed.error();
    auto& trade = *placed;
    // One minute a call, as a stepping trader would go.
    for (std::size_t i = 0; i < c.candles.size(); ++i) {
      for (const auto& timed : c.orders) {
        if (timed.before_minute == i) {
          // An order is stamped with the open of the minute about to be simulated, so it acts at
          // that open. An ASSERT here leaves the whole test, and the rows behind it do not run.
          ASSERT_EQ(queue_order(trade, timed.order, c.candles[i].open_time), std::nullopt);
        }
      }
      // Every call gets the full list of settlements but one candle, so sim_step has to pick out
      // those that fall due and book each of them once.
      sim_step(trade, std::span(c.candles).subspan(i, 1), c.settlements, false);
    }
    if (c.to_horizon) {
      // Gets candles that were stepped already; they must not fill anything again. What is left is
      // to close at the last close, stamped with the end of that minute: 7:03 for a run of three.
      run_to_horizon(trade, c.candles, c.settlements);
    }
    // Rows with orders are left out because their orders have to be queued between two calls.
    if (c.orders.empty()) {  // every minute is simulated once, however the calls are cut
      auto whole = *place_plan(c.plan, c.cfg, c.candles.front().open_time, c.placed_price);
      sim_step(whole, c.candles, c.settlements, false);
      if (c.to_horizon) {
        run_to_horizon(whole, c.candles, c.settlements);
      }
      // Compared exactly, not within a tolerance: both runs must do the same arithmetic in the
      // same order.
      EXPECT_EQ(whole.fills, trade.fills);
      EXPECT_EQ(whole.log, trade.log);
    }
    // Has to stop on a mismatch, since the loop below indexes both lists by the expected count.
    ASSERT_EQ(trade.fills.size(), c.fills.size());
    for (std::size_t i = 0; i < c.fills.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(trade.fills[i].kind, c.fills[i].kind);
      EXPECT_EQ(trade.fills[i].time_ms, c.fills[i].time);
      EXPECT_NEAR(trade.fills[i].price, c.fills[i].price, tiny);
      // Looser than tiny for the near-flat row: 99.99999995 percent of 20 is 19.99999999, which is
      // 0.00000001 short of the 20 in the table.
      EXPECT_NEAR(trade.fills[i].qty, c.fills[i].qty, 1e-6);
      EXPECT_NEAR(trade.fills[i].fee, c.fills[i].fee, tiny);
    }
    EXPECT_EQ(trade.close_reason, c.reason);
    // A trade is closed exactly when it has a reason, so neither may be set without the other.
    EXPECT_EQ(trade.status == TradeStatus::closed, c.reason.has_value());
    EXPECT_NEAR(trade.qty, c.qty_left, 1e-6);
    EXPECT_NEAR(trade.funding, c.funding, tiny);
  }
}

// A long pays a positive rate and a short receives it; a negative rate turns that round. With 20
// held at 100 the amount is 2000 times the rate, so 0.0001 gives 0.2 and 0.00025 gives 0.5. A rate
// of zero is still logged, with a plus sign.
TEST(SimEdges, FundingIsLoggedAtItsSettlementWithItsSign) {
  struct Line {
    Side side;
    double rate;
    const char* text;
  };
  const Line lines[] = {{Side::long_side, 0.0001, "Funding -0.2000 USD (rate 0.0100%)"},
                        {Side::short_side, 0.0001, "Funding +0.2000 USD (rate 0.0100%)"},
                        {Side::long_side, -0.00025, "Funding +0.5000 USD (rate -0.0250%)"},
                        {Side::long_side, 0, "Funding +0.0000 USD (rate 0.0000%)"}};
  for (const auto& line : lines) {
    SCOPED_TRACE(line.text);
    // The stop lies 5 away on the losing side, so both sides hold 20.
    const double sl = line.side == Side::long_side ? 95 : 105;
    const Plan plan{.side = line.side, .entry1 = {.pct = 100}, .sl = sl};
    auto trade = *place_plan(plan, defaults, at(7, 0), 100);
    // One millisecond into the minute, to show that the line carries the settlement's own time and
    // not the minute's open.
    sim_step(trade, run(3, 100), std::vector<Settlement>{{at(7, 1) + 1, line.rate}}, false);
    ASSERT_EQ(trade.log.size(), 3U);
    EXPECT_EQ(trade.log[2], (LogLine{at(7, 1) + 1, line.text}));
  }
}

// The run goes on to 7:40, so a close at 7:30 can only come from the expiry. With no fill to log,
// the expiry line follows straight after the placement.
TEST(SimEdges, ExpiryDropsTheLimitsAtTheMinuteThirtyMinutesOn) {
  auto trade = *place_plan(with_expiry(long_at(90, 85), 30), defaults, at(7, 0), 100);
  const auto candles = run(40, 100);
  sim_step(trade, candles, {}, false);
  EXPECT_EQ(trade.closed_ms, at(7, 30));
  EXPECT_EQ(trade.log.at(1), (LogLine{at(7, 30), "Unfilled limit entries expired"}));
}

TEST(SimEdges, ABreakevenExitIsNamedSo) {
  auto plan = long_at(std::nullopt, 95, two_targets);
  plan.be_after_tp1 = true;
  auto trade = *place_plan(plan, targets_first, at(7, 0), 100);
  // The target fills at 7:01 and the stop moves to the entry's 100.02 once that minute is over.
  // 7:02 stays above it at 101, and 7:03 falls to 99 and exits at 100.02 less slippage, about
  // 99.999996.
  const auto candles =
      run(4, 101, {flat(at(7, 0), 100), bar(at(7, 1), 100, 111, 99, 101), bar(at(7, 3), 101, 101, 99, 100)});
  sim_step(trade, candles, {}, false);
  ASSERT_EQ(trade.fills.size(), 3U);
  EXPECT_EQ(trade.fills[2].kind, LevelKind::breakeven);
  EXPECT_NEAR(trade.fills[2].price, 100.02 * 0.9998, tiny);
}

TEST(SimEdges, APauseFollowsFillsButNotFundingOrClosesByOrders) {
  auto trade = *place_plan(long_at(std::nullopt, 95), defaults, at(7, 0), 100);
  const auto candles = run(8, 100);
  const std::vector<Settlement> settlements{{at(7, 2), 0.0001}};
  // With the last argument true, a step ends after the minute of a fill and returns the time to go
  // on from: the entry fills at 7:00, so 7:01.
  EXPECT_EQ(sim_step(trade, candles, settlements, true), at(7, 1));  // the entry
  // Passes the candles from the start again; the minutes already simulated are skipped. Stopping
  // after five leaves 7:05 as the next minute, where the close is queued. The settlement at 7:02
  // is booked on the way without a pause.
  EXPECT_EQ(sim_step(trade, std::span(candles).first(5), settlements, true), std::nullopt);
  EXPECT_EQ(trade.funding_lines, 1U);
  ASSERT_EQ(queue_order(trade, close_all, at(7, 5)), std::nullopt);
  EXPECT_EQ(sim_step(trade, candles, settlements, true), std::nullopt);
  EXPECT_EQ(trade.close_reason, "manual close");
  EXPECT_EQ(trade.closed_ms, at(7, 5));
}

TEST(SimEdges, RefusedOrdersChangeNothing) {
  auto open = *place_plan(long_at(std::nullopt, 95), defaults, at(7, 0), 100);
  sim_step(open, run(1, 100), {}, false);
  // Copied while still open, so the refusals have one trade in each state.
  auto closed = open;
  ASSERT_EQ(queue_order(closed, close_all, at(7, 1)), std::nullopt);
  // The first of the two candles was simulated before the copy; the close acts at the second,
  // 7:01.
  sim_step(closed, run(2, 100), {}, false);
  ASSERT_EQ(closed.status, TradeStatus::closed);
  struct Refusal {
    const char* name;
    TradeState trade;
    Order order;
    std::string message;
  };
  const Refusal refusals[] = {
      {"a closed trade", closed, close_half, "Trade is already closed"},
      {"a close of 0", open, {.kind = Order::Kind::close, .value = 0}, "Close fraction must be in (0, 1]"},
      {"a close of 1.5", open, {.kind = Order::Kind::close, .value = 1.5}, "Close fraction must be in (0, 1]"},
      {"a stop at 0", open, {.kind = Order::Kind::move_sl, .value = 0}, "Invalid stop price"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    auto trade = r.trade;
    const auto before = trade_view(trade, 100.0, {}).to_json();
    EXPECT_EQ(queue_order(trade, r.order, at(7, 5)), r.message);
    EXPECT_EQ(trade_view(trade, 100.0, {}).to_json(), before);
    // The queue is compared separately, so the test does not rely on the view to show it.
    EXPECT_EQ(trade.queued.size(), r.trade.queued.size());
  }
}

TEST(SimEdges, QueuedOrdersLogWhenAskedAndActAtTheNextOpen) {
  auto trade = *place_plan(two_entries(100, 98, 95), defaults, at(7, 0), 101);
  ASSERT_EQ(queue_order(trade, {.kind = Order::Kind::move_sl, .value = 96.5}, at(7, 0)), std::nullopt);
  // A default Order cancels the unfilled entries.
  ASSERT_EQ(queue_order(trade, {}, at(7, 0)), std::nullopt);
  ASSERT_EQ(queue_order(trade, close_half, at(7, 0)), std::nullopt);
  // At a flat 101 neither limit is reached, so the cancel leaves nothing to wait for and ends the
  // trade. Orders act in the order they were queued: the stop moves first, and the half close
  // comes too late.
  sim_step(trade, run(2, 101), {}, false);
  const std::vector<LogLine> log{{at(7, 0), "Plan placed"},
                                 {at(7, 0), "SL move to {p:96.5} requested"},
                                 {at(7, 0), "Cancel unfilled entries requested"},
                                 {at(7, 0), "Manual close 50% requested"},
                                 {at(7, 0), "SL moved to {p:96.5}"},
                                 {at(7, 0), "Unfilled entries cancelled"},
                                 {at(7, 0), "Trade closed: cancelled before fill"}};
  EXPECT_EQ(trade.log, log);  // the close behind the cancel is dropped
  EXPECT_EQ(trade.stop, 96.5);
  EXPECT_TRUE(trade.queued.empty());
}

}  // namespace
}  // namespace kestrune::bt::sim
