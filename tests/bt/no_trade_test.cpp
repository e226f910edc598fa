/*
 * Tests passing on a session with bt_no_trade, which reports stop and target levels for both a
 * long and a short trade from one reference price and its ATR. A session is opened at a cursor,
 * the pass is run, and the result is checked in the reply, in the sessions table and in the
 * session held in memory. A session takes one decision, so a pass can lose to bt_place_plan, and a
 * pass that fails has to leave the session open. Once a session is finished, bt_get_reveal_chart
 * shows its future up to a limit checked at the end.
 */
#include "bt/commands/no_trade.hpp"

#include <limits>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "bt/commands/finish_trade.hpp"
#include "bt/commands/trade_commands.hpp"
#include "bt/decisions_rig.hpp"
#include "bt/offline_scope.hpp"
#include "bt/sim/counterfactual.hpp"

namespace kestrune::bt::no_trade_test {

using testing::on_day;

// GoogleTest builds a new fixture for each test, so sessions, settings and stored candles do not
// carry over from one test to the next.
class NoTrade : public ::testing::Test {
protected:
  std::expected<NoTradeReply, std::string> pass(std::uint64_t id, sim::Tf tf = sim::Tf::h1) {
    return rig.run(bt_no_trade(rig.state, id, tf));
  }
  testing::DecisionsRig rig;
};

TEST_F(NoTrade, AnHourAtHalfPastLeavesTheFormingBarOut) {
  rig.store("horizon_days", "1");
  rig.store_day();
  const auto id = rig.session_at(on_day(10, 30));
  const auto reply = pass(id);
  ASSERT_TRUE(reply) << reply.error();
  // The expected ATR is taken from hour bars that end at 10:00. The bar running from 10:00 is half
  // done at the 10:30 cursor and must not count.
  auto closed_bars = aggregate_bars(testing::scripted_day(on_day(10)), types::hour_ms, on_day(10));
  const auto atr = *sim::atr_of(closed_bars);
  EXPECT_EQ(reply->ref_price, 100);
  // Stops lie one ATR from the price and targets two, mirrored for the short side: an ATR of 2
  // would give 98, 104, 102 and 96. The doubles are compared exactly.
  const std::vector<std::pair<std::string, double>> levels{
      {"LONG SL", 100 - atr}, {"LONG TP", 100 + 2 * atr}, {"SHORT SL", 100 + atr}, {"SHORT TP", 100 - 2 * atr}};
  EXPECT_EQ(reply->levels, levels);
  EXPECT_EQ(reply->plan_cursor_label, "2024-05-01 10:30 UTC");
  EXPECT_EQ(reply->decision_bars, 5);
  // All conditions are in one query, so the count is 1 only if a single row carries the whole
  // decision.
  EXPECT_EQ(rig.count("SELECT COUNT(*) FROM sessions WHERE decision='no_trade' AND plan_tf='1h' AND decision_bars=5 "
                      "AND no_trade_json IS NOT NULL"),
            1);
  const auto context = boost::json::parse(rig.text("SELECT context_json FROM sessions")).as_object();
  EXPECT_EQ(context.at("tf"), "1h");
  EXPECT_EQ(context.at("cursor_ms"), boost::json::value(on_day(10, 30)));
  // The first bar after the cursor opens at 10:00, like the forming hour, but is filled from 10:30
  // on: 30 minutes of 100 each make the 3000 at index 5. Index 0 is the open time.
  const auto& after = context.at("candles_after").as_array();
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.front().as_array().at(0), boost::json::value(on_day(10)));
  EXPECT_EQ(after.front().as_array().at(5).to_number<double>(), 30 * 100);  // only the minutes from 10:30
  const auto session = *rig.state->session(id);
  EXPECT_TRUE(session.finished);
  EXPECT_EQ(session.decision_tf, sim::Tf::h1);
}

TEST_F(NoTrade, UnderThreeBarsTheAtrIsAHundredthOfThePrice) {
  rig.store_day();
  const auto reply = pass(rig.session_at(on_day(7)));
  ASSERT_TRUE(reply) << reply.error();
  const double p = 101;
  const std::vector<std::pair<std::string, double>> levels{
      {"LONG SL", p - 0.01 * p}, {"LONG TP", p + 0.02 * p}, {"SHORT SL", p + 0.01 * p}, {"SHORT TP", p - 0.02 * p}};
  EXPECT_EQ(reply->levels, levels);
}

TEST_F(NoTrade, TheSmallCapsModeUsesItsOwnSlippage) {
  rig.store_day();
  // Each call opens a new session, because a session that was passed on cannot be passed on again.
  // The settings are stored before that session is made.
  const auto long_r = [&](std::string_view cfg, std::string mode) {
    rig.store("sim_cfg", cfg);
    const auto reply = pass(rig.session_at(on_day(10, 30), {.mode = std::move(mode)}));
    EXPECT_TRUE(reply) << reply.error();
    return reply ? reply->result.long_trade.r : 0;
  };
  // The inequality shows that the slippage reaches the result and that the two modes read
  // different keys; the equality shows that the same slippage gives the same result in either
  // mode.
  const auto small_caps = long_r(R"({"slippage":0,"slippage_shitcoins":0.01})", "shitcoins");
  EXPECT_NE(small_caps, long_r(R"({"slippage":0,"slippage_shitcoins":0.01})", "majors"));
  EXPECT_EQ(small_caps, long_r(R"({"slippage":0.01,"slippage_shitcoins":0})", "majors"));
}

TEST_F(NoTrade, OfflineTheHistoryMustBeStoredButTheFutureNeedNot) {
  struct Case {
    std::string_view name;
    std::int64_t stored_from;
    bool ok;
  };
  const Case cases[] = {
      {"history_missing", on_day(9), false},
      {"future_missing", on_day(5), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A rig of its own for each case, so candles stored for one cannot fill the gap the other
    // needs.
    testing::DecisionsRig fresh;
    auto minutes = testing::scripted_day(on_day(12));
    std::erase_if(minutes, [&](const Candle& minute) { return minute.open_time < c.stored_from; });
    fresh.state->db->step([&](db::Connection& conn) {
      ASSERT_TRUE(db::store_1m_candles(conn, "BTCUSDT", "binance", minutes));
      ASSERT_TRUE(db::add_coverage(conn, "BTCUSDT", "binance", c.stored_from, on_day(12)));
    });
    fresh.cover_native_bars(c.stored_from);
    const auto id = fresh.session_at(on_day(10, 30));
    // Switched on after the session exists, so just the pass runs offline. It ends with each round
    // of the loop, before the next rig is filled.
    OfflineScope offline;
    const auto reply = fresh.run(bt_no_trade(fresh.state, id, sim::Tf::m5));
    EXPECT_EQ(reply.has_value(), c.ok);
    if (!c.ok) {
      EXPECT_TRUE(reply.error().starts_with("offline mode")) << reply.error();
      // A refused pass leaves the session undecided, so it can be tried again.
      EXPECT_FALSE(fresh.state->session(id)->finished);
    }
  }
}

TEST_F(NoTrade, RefusalsRacesAndARetryAfterAFailedWrite) {
  rig.store_day(on_day(20));
  const auto placed = rig.session_at(on_day(7));
  ASSERT_TRUE(rig.run(bt_place_plan(rig.state, {.session_id = placed, .plan = testing::scripted_plan()})));
  EXPECT_EQ(pass(placed).error(), "This session already has a decision");
  EXPECT_EQ(pass(999).error(), "unknown session");

  // A plan lands while the pass waits for the future after 20:00.
  rig.store("horizon_days", "1");
  const auto raced = rig.session_at(on_day(10, 30));
  // The held request stops the pass at a known point: candles are stored up to 20:00, but a
  // one-day horizon from 10:30 needs more.
  rig.binance.hold("/fapi/v1/klines");
  auto waiting = net::spawn(rig.executor(), bt_no_trade(rig.state, raced, sim::Tf::h1));
  // Without this wait the plan could run before the pass has reached its request, and the race
  // would be left to chance.
  ASSERT_TRUE(rig.wait_for([&] { return rig.binance.held_requests() > 0; }));
  auto plan = net::spawn(rig.executor(), bt_place_plan(rig.state, {.session_id = raced, .plan = testing::scripted_plan()}));
  // The plan finishes while the request is still held, so a waiting pass must not block the
  // session. It also means that the pass has to look for a decision again after its wait.
  ASSERT_TRUE(rig.wait_for([&] { return plan.is_finished(); }));
  rig.binance.release();
  rig.drive([&] { return waiting.is_finished() && plan.is_finished(); });
  EXPECT_TRUE(testing::DecisionsRig::taken(plan));
  const auto lost = testing::DecisionsRig::taken(waiting);
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error(), "This session already has a decision");

  const auto id = rig.session_at(on_day(10, 30));
  // When the write fails, the session in memory must stay unfinished too; marking it first would
  // make the retry below answer that a decision exists.
  rig.fail_journal(true);
  EXPECT_EQ(pass(id).error(), "injected fault");
  EXPECT_FALSE(rig.state->session(id)->finished);
  rig.fail_journal(false);
  ASSERT_TRUE(pass(id));
  EXPECT_EQ(pass(id).error(), "This session already has a decision");
  // One row in total: neither the pass that lost the race nor the failed write left a decision
  // behind.
  EXPECT_EQ(rig.count("SELECT COUNT(*) FROM sessions WHERE decision='no_trade'"), 1);
}

TEST_F(NoTrade, TheRevealEndsAtTheCursorTheCloseTheHorizonOrNow) {
  rig.store_day();
  const auto running = rig.session_at(on_day(10));
  const auto hidden = "The future is hidden until the trade is finished";
  EXPECT_EQ(bt_get_reveal_chart(*rig.state, {.session_id = running}).error(), hidden);
  const auto closed_while_stepping = rig.session_at(on_day(10));
  ASSERT_TRUE(rig.run(bt_place_plan(rig.state, {.session_id = closed_while_stepping, .plan = testing::scripted_plan()})));
  {
    // The trade is closed by hand, under the lock that guards sessions, while the session stays
    // unfinished. The future must stay hidden, so a closed trade alone does not open the reveal.
    const std::lock_guard lock(rig.state->sessions_mutex);
    rig.state->sessions.at(closed_while_stepping).trade->status = sim::TradeStatus::closed;
  }
  EXPECT_EQ(bt_get_reveal_chart(*rig.state, {.session_id = closed_while_stepping}).error(), hidden);

  rig.store("horizon_days", "1");
  const auto passed = rig.session_at(on_day(10, 30));
  ASSERT_TRUE(pass(passed));
  const auto traded = rig.session_at(on_day(7));
  ASSERT_TRUE(rig.run(bt_place_plan(rig.state, {.session_id = traded, .plan = testing::scripted_plan()})));
  ASSERT_TRUE(rig.run(bt_finish_trade(rig.state, traded)));
  struct Case {
    std::string_view name;
    std::uint64_t id;
    std::string_view horizon_days;
    sim::Tf tf;
    std::int64_t bars_after;
    std::int64_t want_end;
  };
  // on_day counts hours past 24, so on_day(34, 30) is 10:30 the next day, one horizon day after
  // the cursor. With 60 days the 500 day bars would run past the present, and the end stops there.
  // The largest count has to be limited before it is multiplied by a bar length, which would
  // overflow.
  const Case cases[] = {
      {"pass_at_the_cursor", passed, "1", sim::Tf::m5, 0, on_day(10, 30)},
      {"negative_adds_nothing", passed, "1", sim::Tf::m5, -3, on_day(10, 30)},
      {"trade_at_its_close", traded, "1", sim::Tf::m5, 0, on_day(9)},
      {"day_bars_at_the_horizon", passed, "1", sim::Tf::d1, 500, on_day(34, 30)},
      {"day_bars_at_the_present_minute", passed, "60", sim::Tf::d1, 500, on_day(72)},
      {"a_huge_count_is_capped", passed, "60", sim::Tf::m1, std::numeric_limits<std::int64_t>::max(), on_day(72)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The horizon is read when the chart is asked for: the same finished session ends at a
    // different time once this setting changes.
    rig.store("horizon_days", c.horizon_days);
    const auto chart = bt_get_reveal_chart(*rig.state, {.session_id = c.id, .tf = c.tf, .bars_back = 3, .bars_after = c.bars_after});
    ASSERT_TRUE(chart) << chart.error();
    // want_end is in milliseconds, cursor_time in seconds.
    EXPECT_EQ(chart->cursor_time, c.want_end / 1000);
    EXPECT_EQ(chart->cursor_label, utc_label(c.want_end));
  }
}

}  // namespace kestrune::bt::no_trade_test
