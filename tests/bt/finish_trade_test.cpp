/*
 * Drives a trade from placement to the journal and checks what finishing it returns, stores and
 * leaves in memory. A session is opened on stored minutes, a plan is placed at its cursor, and
 * finishing plays the remaining minutes up to the close, the horizon or the end of the data. The
 * result goes into a session row with its context and a trade row, and the session in the shared
 * state is marked finished only once that write has succeeded. Helpers run each command on the
 * rig's executor, and cases that need their own settings or an empty journal build a fresh rig.
 */
#include "bt/commands/finish_trade.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include "bt/commands/step.hpp"
#include "bt/commands/trade_commands.hpp"
#include "bt/decisions_rig.hpp"
#include "bt/offline_scope.hpp"
#include "net/runtime/join_all.hpp"

namespace kestrune::bt::finish_test {

using testing::on_day;

// Absolute tolerance of the floating-point comparisons.
constexpr double cents = 1e-9;

class Finish : public ::testing::Test {
protected:
  void SetUp() override {
    rig.store("horizon_days", "1");
    rig.store("pause_on_event", "false");
  }
  // Places the plan at the session's present cursor with 1h as its timeframe, so a test has to
  // bring the cursor to the right time first.
  std::expected<sim::TradeView, std::string> place(std::uint64_t id, sim::Plan plan = testing::scripted_plan()) {
    return rig.run(bt_place_plan(rig.state, {.session_id = id, .plan = std::move(plan), .tf = sim::Tf::h1}));
  }
  std::expected<FinishReply, std::string> finish(std::uint64_t id) { return rig.run(bt_finish_trade(rig.state, id)); }
  testing::DecisionsRig rig;
};

TEST_F(Finish, TheScriptedTradeThroughTheBodies) {
  rig.store_day();
  const auto id = rig.add_session(on_day(5));
  // Two hourly steps move the cursor from 05:00 to 07:00, which gives the 2 decision bars and the
  // 07:00 plan label checked below.
  ASSERT_TRUE(rig.run(bt_step(rig.state, {.session_id = id, .tf = sim::Tf::h1, .n = 2})));
  ASSERT_TRUE(place(id)) << "placed";
  // 121 minutes from 07:00 lead to 09:01, just past the close at 09:00. The trade is therefore
  // already closed when finish is called, and the journal must carry the time of the close and not
  // that of the cursor.
  const auto stepped = rig.run(bt_step(rig.state, {.session_id = id, .tf = sim::Tf::m1, .n = 121}));
  ASSERT_TRUE(stepped) << stepped.error();
  ASSERT_EQ(rig.state->session(id)->cursor_ms, on_day(9, 1));
  const auto done = finish(id);
  ASSERT_TRUE(done) << done.error();
  EXPECT_NEAR(done->analysis.net_r, 0.9837812, cents);
  EXPECT_NEAR(done->analysis.funding, -0.202, cents);
  EXPECT_NEAR(*done->analysis.mfe_r, 2.1, cents);
  EXPECT_EQ(done->decision_bars, 2);
  EXPECT_EQ(done->plan_cursor_label, "2024-05-01 07:00 UTC");
  EXPECT_EQ(done->closed_label, "2024-05-01 09:00 UTC");
  EXPECT_EQ(done->symbol, "BTCUSDT");
  const auto reply = boost::json::serialize(done->to_value());
  EXPECT_TRUE(reply.starts_with(R"({"trade":{"status":"closed")")) << reply;
  EXPECT_NE(reply.find(R"(,"symbol":"BTCUSDT","plan_cursor_label":"2024-05-01 07:00 UTC","closed_label":"2024-05-01 09:00 UTC","decision_bars":2})"),
            std::string::npos)
      << reply;

  EXPECT_EQ(rig.count("SELECT COUNT(*) FROM sessions WHERE decision='trade' AND plan_tf='1h' AND decision_bars=2 "
                      "AND no_trade_json IS NULL AND plan_cursor_ms=" + std::to_string(on_day(7))),
            1);
  // The trade hit TP1 and was then closed by its stop: close_reason is 'stop loss' while stopped
  // stays 0, so the flag cannot be read off the reason. r_without_entry2 is NULL because no second
  // entry was planned.
  EXPECT_EQ(rig.count("SELECT COUNT(*) FROM trades WHERE side='long' AND tf='1h' AND tp1_planned=1 AND "
                      "tp2_planned=1 AND tp3_planned=0 AND tp1_hit=1 AND tp2_hit=0 AND stopped=0 AND sl_then_tp1=0 "
                      "AND close_reason='stop loss' AND r_without_entry2 IS NULL AND note='' AND entry2_planned=0 "
                      "AND closed_ms=" + std::to_string(on_day(9))),
            1);
  EXPECT_TRUE(rig.text("SELECT events_json FROM trades").starts_with(
      R"([{"time_ms":)" + std::to_string(on_day(7)) + R"(,"text":"Plan placed"})"));
  const auto context = boost::json::parse(rig.text("SELECT context_json FROM sessions")).as_object();
  EXPECT_EQ(context.at("closed_ms"), boost::json::value(on_day(9)));
  EXPECT_EQ(context.at("tf"), "1h");  // the market the plan was placed in
  EXPECT_EQ(context.at("cursor_ms"), boost::json::value(on_day(7)));
  // These candles start at the plan's cursor and run on after the close at 09:00: hourly bars from
  // 07:00 to 18:00 are 12.
  const auto& after = context.at("candles_after").as_array();
  ASSERT_EQ(after.size(), 12u);
  EXPECT_EQ(after.front().as_array().at(0), boost::json::value(on_day(7)));
  EXPECT_EQ(after.back().as_array().at(0), boost::json::value(on_day(18)));
  EXPECT_TRUE(rig.state->session(id)->finished);
}

// One way for a finish to run out of minutes. `plan` is read without a check, so every case must
// give one; an empty `closed_ms` means that the trade gets no closing time.
struct EndCase {
  std::string_view name;
  std::int64_t stored_until;  // minutes stored from 05:00 up to here
  bool offline;
  std::optional<sim::Plan> plan;
  std::optional<std::int64_t> closed_ms;
  std::string_view reason;
  std::size_t bars_after;
};

// The market stays far above an entry at 50, so the order waits until the end. The stop moves to
// 40 to remain below the entry of a long.
sim::Plan unreachable_entry() {
  auto plan = testing::scripted_plan();
  plan.entry1.price = 50;
  plan.sl = 40;
  plan.tps = {{.price = 200, .pct = 100}};
  return plan;
}

// A target of 200 is out of reach, so once filled the position stays open until its stop, an order
// or the end of the minutes closes it.
sim::Plan held_long() {
  auto plan = testing::scripted_plan();
  plan.tps = {{.price = 200, .pct = 100}};
  plan.be_after_tp1 = false;
  return plan;
}

TEST_F(Finish, TheTradeEndsWhereTheStoredMinutesEnd) {
  // The rig's present is 2024-05-04 00:00; a 60-day horizon from 05-03 07:00 ends at the last whole minute.
  const EndCase cases[] = {
      {"horizon_reached", on_day(72), false, held_long(), on_day(71, 59) + types::minute_ms, "horizon reached", 17},
      {"never_filled", on_day(72), false, unreachable_entry(), on_day(71, 59) + types::minute_ms, "never filled", 17},
      {"offline_stops_at_the_last_stored", on_day(60), true, held_long(), on_day(60), "horizon reached", 5},
      {"nothing_stored", on_day(7), true, held_long(), std::nullopt, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::DecisionsRig fresh;
    fresh.store("horizon_days", "60");
    fresh.store_day(c.stored_until);
    // The price at the cursor only: the placement needs one minute before it.
    fresh.state->db->step([&](db::Connection& conn) {
      ASSERT_TRUE(db::store_1m_candles(conn, "BTCUSDT", "binance",
                                       std::vector{testing::scripted_bar(on_day(54, 59), 101, 101, 101, 101)}));
    });
    const auto id = fresh.session_at(on_day(55));
    // Opened before the plan is placed, so placement and finish both run offline; it ends with the
    // iteration.
    std::optional<OfflineScope> offline;
    if (c.offline) {
      offline.emplace();
    }
    ASSERT_TRUE(fresh.run(bt_place_plan(fresh.state, {.session_id = id, .plan = *c.plan, .tf = sim::Tf::h1})));
    const auto done = fresh.run(bt_finish_trade(fresh.state, id));
    ASSERT_TRUE(done) << done.error();
    const auto trade = *fresh.state->session(id)->trade;
    EXPECT_EQ(trade.closed_ms, c.closed_ms);
    EXPECT_EQ(trade.close_reason.value_or(""), c.reason);
    EXPECT_EQ(done->closed_label.has_value(), c.closed_ms.has_value());
    const auto context = boost::json::parse(fresh.text("SELECT context_json FROM sessions")).as_object();
    EXPECT_EQ(context.at("candles_after").as_array().size(), c.bars_after);
    EXPECT_EQ(context.at("closed_ms").is_null(), !c.closed_ms);
  }
}

TEST_F(Finish, FlagsOfTheTradeRow) {
  struct Case {
    std::string_view name;
    sim::Plan plan;
    std::string_view want;  // a WHERE clause the one row must meet
  };
  // Half the size enters at 99.8. Only with a second entry planned is there a result without it to
  // record, so the column is filled here and NULL in the scripted trade.
  auto two_entries = held_long();
  two_entries.entry1.pct = 50;
  two_entries.entry2 = sim::EntrySpec{.price = 99.8, .pct = 50};
  // In at the market at 07:00 and stopped by that minute's dip; TP1 at 109 is reached only at 08:30.
  auto stopped = testing::scripted_plan();
  stopped.entry1.price = std::nullopt;
  stopped.sl = 99.6;
  stopped.tps = {{.price = 109, .pct = 100}};
  // Without targets there is no TP1 to be reached after the stop, so sl_then_tp1 must stay 0 over
  // the very same prices.
  auto stopped_no_target = stopped;
  stopped_no_target.tps.clear();
  const Case cases[] = {
      {"two_entries", two_entries, "entry2_planned=1 AND r_without_entry2 IS NOT NULL"},
      {"stop_then_target", stopped, "stopped=1 AND sl_then_tp1=1"},
      {"stop_without_targets", stopped_no_target, "stopped=1 AND sl_then_tp1=0 AND tp1_planned=0"},
  };
  // The queries expect exactly one matching row, so each case needs a journal of its own.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::DecisionsRig fresh;
    fresh.store("horizon_days", "1");
    fresh.store_day();
    const auto id = fresh.session_at(on_day(7));
    ASSERT_TRUE(fresh.run(bt_place_plan(fresh.state, {.session_id = id, .plan = c.plan, .tf = sim::Tf::m1})));
    const auto done = fresh.run(bt_finish_trade(fresh.state, id));
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(fresh.count("SELECT COUNT(*) FROM trades WHERE " + std::string(c.want)), 1);
  }
}

// The player sees prices multiplied by the scale: the shown 200 and 190 are really 100 and 95.
// Placing answers in shown prices, while finishing answers in real ones.
TEST_F(Finish, ABlindRowKeepsItsDisguiseWhileTheReplyIsReal) {
  rig.store_day();
  const auto id = rig.session_at(on_day(7), {.blind = true, .price_scale = 2, .time_offset_s = -3600});
  auto shown = testing::scripted_plan();
  shown.entry1.price = 200;
  shown.sl = 190;
  shown.tps = {{.price = 220, .pct = 50}, {.price = 240, .pct = 50}};
  const auto placed = place(id, shown);
  ASSERT_TRUE(placed) << placed.error();
  EXPECT_EQ(placed->entry1, 200);
  const auto done = finish(id);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->trade.entry1, 100);
  EXPECT_EQ(done->trade.initial_sl, 95);
  // The row keeps the scale and the offset the session was played with, while the session in
  // memory goes back to 1 and 0 and shows real values from then on.
  EXPECT_EQ(rig.count("SELECT COUNT(*) FROM sessions WHERE blind=1 AND price_scale=2 AND time_offset_s=-3600"), 1);
  const auto session = *rig.state->session(id);
  EXPECT_EQ(session.price_scale, 1);
  EXPECT_EQ(session.time_offset_s, 0);
}

// A failed journal write must not mark the session finished, or the trade could neither be saved
// nor tried again. Once a retry has succeeded, a further finish is refused, so there is still only
// one row.
TEST_F(Finish, RefusalsAndARetryAfterAFailedWrite) {
  rig.store_day();
  const auto bare = rig.session_at(on_day(7));
  EXPECT_EQ(finish(bare).error(), "No trade to finish");
  EXPECT_EQ(finish(999).error(), "unknown session");
  const auto id = rig.session_at(on_day(7));
  ASSERT_TRUE(place(id));
  rig.fail_journal(true);
  EXPECT_EQ(finish(id).error(), "injected fault");
  EXPECT_FALSE(rig.state->session(id)->finished);
  rig.fail_journal(false);
  ASSERT_TRUE(finish(id));
  EXPECT_EQ(finish(id).error(), "This session is already finished");
  EXPECT_EQ(rig.count("SELECT COUNT(*) FROM trades"), 1);
  EXPECT_EQ(place(id).error(), "This session already has a trade");
}

TEST_F(Finish, TwoAtOnceJournalOnceAndAnOrderQueuedMeanwhileIsSettled) {
  // The future after 20:00 is not stored, so both finishes download it after their first checks; the fake holds
  // its answers until the order is queued.
  rig.store_day(on_day(20));
  // Without an order this plan would run to the horizon, so the closing reason at the end shows
  // whether the queued close was seen.
  const auto id = rig.session_at(on_day(7));
  ASSERT_TRUE(place(id, held_long()));
  {
    // Filled in the 07:00 minute, as a step would have done.
    const std::lock_guard lock(rig.state->sessions_mutex);
    // The last minute before 07:01 is the one opening at 07:00. The trade is stepped directly in
    // the shared state, hence the lock, which the inner block releases before the finishes start.
    const auto entry = testing::scripted_day(on_day(7, 1)).back();
    (void)sim::sim_step(*rig.state->sessions.at(id).trade, std::span(&entry, 1), {}, false);
    ASSERT_EQ(rig.state->sessions.at(id).trade->status, sim::TradeStatus::open);
  }
  // The hold has to be in place before the finishes start; otherwise their download could be
  // answered before the order is queued.
  rig.binance.hold("/fapi/v1/klines");
  auto first = net::spawn(rig.executor(), bt_finish_trade(rig.state, id));
  auto second = net::spawn(rig.executor(), bt_finish_trade(rig.state, id));
  ASSERT_TRUE(rig.wait_for([&] { return rig.binance.held_requests() > 0; }));
  // Queued while a download is held, so the finish has to take up the trade as it stands after the
  // download and not a copy from before it.
  ASSERT_TRUE(bt_trade_order(*rig.state, id, {.kind = sim::Order::Kind::close, .value = 1}));
  rig.binance.release();
  rig.drive([&] { return first.is_finished() && second.is_finished(); });
  const auto a = testing::DecisionsRig::taken(first);
  const auto b = testing::DecisionsRig::taken(second);
  // Exactly one of the two may succeed. Both passed the first check while the session was
  // unfinished, so the loser has to be caught by another check after its download.
  ASSERT_NE(a.has_value(), b.has_value());
  EXPECT_EQ(a ? b.error() : a.error(), "This session is already finished");
  EXPECT_EQ(rig.count("SELECT COUNT(*) FROM trades"), 1);
  EXPECT_EQ(rig.text("SELECT close_reason FROM trades"), "manual close");
}

}  // namespace kestrune::bt::finish_test
