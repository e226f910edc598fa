/*
 * Checks how far a step moves a replay session's cursor, when a trade event stops it early, which
 * steps are refused and what is written to steps.log. The target arithmetic is tested alone
 * through step_target; the rest runs bt_step to its end on a rig with its own state, stored
 * minutes and Binance fake. Most tests keep one order: prepare minutes or coverage, add a session,
 * step, then read the cursor back from the state, since the reply carries it only as a label.
 */
#include "bt/commands/step.hpp"

#include <algorithm>
#include <fstream>

#include <boost/json/serialize.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "bt/offline_scope.hpp"
#include "bt/session_rig.hpp"
#include "net/runtime/join_all.hpp"

namespace kestrune::bt::step_test {

using testing::on_day;
using testing::SessionRig;

// A long opened at the market at 09:59 at 100, stopped at 99: only the minute at 10:12 reaches that low.
sim::TradeState open_long() {
  const sim::Plan plan{.side = sim::Side::long_side, .entry1 = {.price = std::nullopt, .pct = 100}, .sl = 99,
                       .tps = {{.price = 150, .pct = 100}}};
  // An entry without a price fills at the market. The 09:59 candle fills it, and its low of 99.5
  // stays above the stop at 99, so the trade comes back open with 10:00 as its next minute.
  auto trade = sim::place_plan(plan, sim::SimConfig{}, on_day(9, 59), 100).value();
  const Candle first = testing::flat_minute(on_day(9, 59), 100, 99.5);
  (void)sim::sim_step(trade, std::span(&first, 1), {}, false);
  return trade;
}

struct TargetCase {
  std::string_view name;
  std::int64_t cursor;
  sim::Tf tf;
  std::int64_t n;
  std::int64_t want;
};

TEST(StepTarget, Table) {
  // Steps land on multiples of the bar length, not at the cursor plus a bar: from 10:07 one 5m bar
  // ends at 10:10 and three end at 10:20. The clock stands thirty seconds into 71:59, so 71:59 is
  // the cap; the next hour boundary after 71:50 would be 72:00. Hours above 23 run on into the
  // following days.
  const TargetCase cases[] = {
      {"next_boundary", on_day(10, 7), sim::Tf::m5, 1, on_day(10, 10)},
      {"three_bars", on_day(10, 7), sim::Tf::m5, 3, on_day(10, 20)},
      {"zero_is_one", on_day(10, 7), sim::Tf::m5, 0, on_day(10, 10)},
      {"negative_is_one", on_day(10, 7), sim::Tf::m5, -5, on_day(10, 10)},
      // A step past the running minute stops at its start.
      {"capped", on_day(71, 50), sim::Tf::h1, 1, on_day(71, 59)},
      {"huge_counts_a_million", on_day(10), sim::Tf::m1, 5'000'000'000'000, on_day(71, 59)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(step_target(c.cursor, sim::tf_bar_ms(c.tf), c.n, on_day(71, 59) + 30'000), c.want);
  }
}

class Step : public ::testing::Test {
protected:
  std::expected<StepReply, std::string> step(std::uint64_t id, sim::Tf tf, std::int64_t n) {
    return rig.run(bt_step(rig.state, {.session_id = id, .tf = tf, .n = n}));
  }
  // A missing file reads as an empty string.
  std::string steps_log() {
    std::ifstream in(rig.dir / "steps.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  SessionRig rig;
};

TEST_F(Step, MovesTheCursorWithoutATrade) {
  rig.store_minutes(on_day(10), on_day(11));
  const auto id = rig.add_session(on_day(10, 7));
  const auto stepped = step(id, sim::Tf::m5, 1);
  ASSERT_TRUE(stepped) << stepped.error();
  EXPECT_EQ(stepped->cursor_label, "2024-05-01 10:10 UTC");
  EXPECT_EQ(boost::json::serialize(stepped->to_value()),
            R"({"cursor_label":"2024-05-01 10:10 UTC","paused_on_event":false,"trade":null})");
  EXPECT_EQ(rig.state->session(id)->cursor_ms, on_day(10, 10));
  // A session without a trade writes no line, so the file is not even created.
  EXPECT_FALSE(std::filesystem::exists(rig.dir / "steps.log"));
}

struct PauseCase {
  std::string_view name;
  // Empty leaves the setting as it is. The rows share one database, so the default has to be
  // tested before a row stores a value.
  std::optional<std::string_view> pause_setting;
  std::int64_t want_cursor;
  bool want_paused;
};

TEST_F(Step, PausesAfterTheMinuteOfATradeEvent) {
  // The stop is hit within the minute 10:12, and the pause leaves the cursor at 10:13, when that
  // minute is complete. Without a pause the step runs on to 11:00. A stored value that is not a
  // boolean counts as on.
  const PauseCase cases[] = {
      {"pauses_by_default", std::nullopt, on_day(10, 13), true},
      {"not_a_boolean_pauses", R"("no")", on_day(10, 13), true},
      {"setting_off", "false", on_day(11), false},
  };
  rig.store_minutes(on_day(9), on_day(12), {testing::flat_minute(on_day(10, 12), 100, 98)});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.pause_setting) {
      rig.store("pause_on_event", *c.pause_setting);
    }
    const auto id = rig.add_session(on_day(10), {.trade = open_long()});
    const auto stepped = step(id, sim::Tf::h1, 1);
    ASSERT_TRUE(stepped) << stepped.error();
    EXPECT_EQ(stepped->paused_on_event, c.want_paused);
    EXPECT_EQ(rig.state->session(id)->cursor_ms, c.want_cursor);
    ASSERT_TRUE(stepped->trade);
    // The setting decides where the cursor stops, not whether the trade is simulated: the stop
    // closes it in every row.
    EXPECT_EQ(stepped->trade->status, sim::TradeStatus::closed);
  }
  // One line per step of a session with a trade, the closed one walking no minutes (pausing is off by now).
  const auto id = rig.add_session(on_day(10), {.trade = open_long()});
  ASSERT_TRUE(step(id, sim::Tf::h1, 1));
  const auto closed = step(id, sim::Tf::h1, 1);
  ASSERT_TRUE(closed) << closed.error();
  const auto log = steps_log();
  // s4 is the session added after the three rows. Its first step closed the trade at 10:12, so the
  // second moves the cursor from 11:00 to 12:00 while next_t stays at 10:13.
  EXPECT_NE(log.find(" s4 " + std::to_string(on_day(11)) + "->" + std::to_string(on_day(12)) +
                     " bars=0 next_t=" + std::to_string(on_day(10, 13)) + " status=Closed paused=false\n"),
            std::string::npos)
      << log;
  // For the first row, bars counts the hour up to the step's target, 60 minutes, although the
  // pause ended the walk after 13.
  EXPECT_NE(log.find(" s1 " + std::to_string(on_day(10)) + "->" + std::to_string(on_day(10, 13)) + " bars=60 "),
            std::string::npos)
      << log;
}

struct RefusalCase {
  std::string_view name;
  std::int64_t cursor;
  bool offline;
  bool finished;
  std::string_view want;
};

TEST_F(Step, Refusals) {
  const RefusalCase cases[] = {
      {"at_the_running_minute", on_day(72), false, false, "End of available data"},
      {"offline_without_minutes", on_day(20), true, false, "End of the downloaded data (offline)"},
      {"finished", on_day(10), false, true, "This session is finished"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto id = rig.add_session(c.cursor, {.finished = c.finished});
    // The scope lives until the end of the iteration, so offline mode does not carry over to the
    // next row.
    std::optional<OfflineScope> offline;
    if (c.offline) {
      offline.emplace();
    }
    const auto stepped = step(id, sim::Tf::m1, 1);
    ASSERT_FALSE(stepped);
    EXPECT_EQ(stepped.error(), c.want);
    // A refused step leaves the cursor where it was.
    EXPECT_EQ(rig.state->session(id)->cursor_ms, c.cursor);
  }
  EXPECT_EQ(step(99, sim::Tf::m1, 1).error(), "unknown session");
}

struct MissingCase {
  std::string_view name;
  // Serves as the length of the stretch, the number of one-minute bars to step and the offset of
  // its starting hour.
  int missing_minutes;
  bool reloads;
};

// Covered minutes that are not there: three under a trade are taken for wrong coverage and fetched again, two
// are let through with nothing to simulate. Only requests that start at the stretch count: each step also starts
// a look-ahead download past its target, which may reach the fake at any time.
TEST_F(Step, MissingMinutesUnderATrade) {
  const auto stretch_requests = [&](std::int64_t from) {
    return std::ranges::count_if(rig.binance.targets("/fapi/v1/klines"), [&](const std::string& target) {
      // The & after the number keeps a longer number with the same beginning from matching.
      return target.find(fmt::format("startTime={}&", from)) != std::string::npos;
    });
  };
  const MissingCase cases[] = {{"three_reload", 3, true}, {"two_pass", 2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Three minutes start at 33:00 and two at 32:00, so the stretches do not overlap and the
    // requests of one row are not counted for the other.
    const auto from = on_day(30 + c.missing_minutes);
    rig.cover("binance", from, from + c.missing_minutes * types::minute_ms);
    // Funding has to be covered from 09:59, the minute the trade was opened, not just over the
    // stretch.
    rig.cover("funding", on_day(9, 59), from + c.missing_minutes * types::minute_ms);
    auto trade = open_long();
    // Left at 10:00, the trade would still have all the minutes before the stretch to walk.
    trade.next_ms = from;
    const auto id = rig.add_session(from, {.trade = trade});
    const auto stepped = step(id, sim::Tf::m1, c.missing_minutes);
    ASSERT_TRUE(stepped) << stepped.error();
    EXPECT_EQ(stretch_requests(from) > 0, c.reloads);
    EXPECT_EQ(rig.state->session(id)->cursor_ms, from + c.missing_minutes * types::minute_ms);
  }
}

// A steps.log past its limit is started afresh at the next line.
TEST_F(Step, AnOversizedLogStartsAfresh) {
  rig.store_minutes(on_day(9), on_day(11));
  {
    // The inner block closes the stream, so the filler is on disk before the step looks at the
    // file. The limit of 200 below has room for a new line but not for the old contents.
    std::ofstream big(rig.dir / "steps.log", std::ios::binary);
    big << std::string(2'000'001, 'x');
  }
  const auto id = rig.add_session(on_day(10), {.trade = open_long()});
  ASSERT_TRUE(step(id, sim::Tf::m1, 1));
  const auto log = steps_log();
  EXPECT_LT(log.size(), 200U);
  EXPECT_NE(log.find(" s1 "), std::string::npos) << log;
}

// A step that waits for its minutes while another step of the session lands further on never moves the cursor
// back: the cursor is the further of the two.
TEST_F(Step, ConcurrentStepsNeverMoveTheCursorBack) {
  const auto id = rig.add_session(on_day(10));
  rig.binance.script("/fapi/v1/klines", {fakes::FakeReply{.body = "[]"}});
  // Holding the reply parks the step after it has chosen its target, 10:01, and before it can
  // write the cursor.
  rig.binance.hold("/fapi/v1/klines");
  auto near = net::spawn(rig.executor(), bt_step(rig.state, {.session_id = id, .tf = sim::Tf::m1, .n = 1}));
  ASSERT_TRUE(rig.wait_for([&] { return rig.binance.held_requests() > 0; }));
  {
    // Plays the part of the other step by writing 10:05 directly, under the mutex that guards the
    // sessions. If the parked step then stored its own target unchecked, the cursor would fall
    // back four minutes.
    const std::lock_guard lock(rig.state->sessions_mutex);
    rig.state->sessions.at(id).cursor_ms = on_day(10, 5);
  }
  rig.binance.release();
  ASSERT_TRUE(rig.wait_for([&] { return near.is_finished(); }));
  EXPECT_EQ(rig.state->session(id)->cursor_ms, on_day(10, 5));
}

}  // namespace kestrune::bt::step_test
