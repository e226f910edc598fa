// The trainer's rows of the command table, on both roads over one trainer state: arguments refused before any
// body runs, a cancel from another caller ending only the loading commands in flight, and the window and a
// browser reading the same replies.
#include "app/commands/command_table.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "bt/session_rig.hpp"
#include "bt/universe_rig.hpp"
#include "fakes/coin_sources_fake.hpp"
#include "remote/remote_dispatch.hpp"
#include "support/command_harness.hpp"

namespace kestrune::app::commands_trainer_test {

using bt::testing::on_day;
using kestrune::testing::reply_text;

// Both roads' answers as one text each: the reply's JSON, or "error: " and the message.
struct Pending {
  // Empty until the reply comes; answer() keeps the test running until it is filled.
  std::optional<std::string> text;
};

// A rig that tests build by hand inside their bodies, not a fixture GoogleTest makes for them, so
// a test can have a new one for each of its cases. Both roads end in the same dispatcher and the
// same trainer state, which is what lets a test start a call on one road and watch or cancel it
// from the other.
class TrainerCommands : public bt::testing::SessionRig {
public:
  TrainerCommands() : harness(command_table(), runtime()) {
    harness.states().manage(state);
    auto overrides = *net::current_net_overrides();
    const auto coin_hosts = coins.overrides();
    // The overrides in force are copied, extended and put back whole, so redirects set before
    // stay. The fake's certificate is appended to the extra ones for the same reason: replacing
    // them would break TLS to the servers already redirected.
    overrides.connect_to["api.coingecko.com:443"] = coin_hosts.connect_to.at("api.coingecko.com:443");
    overrides.extra_ca_pem += coin_hosts.extra_ca_pem;
    net::set_net_overrides(std::move(overrides));
  }

  // The window's call, left running.
  std::shared_ptr<Pending> desktop(std::string_view name, std::string_view args) {
    auto pending = std::make_shared<Pending>();
    // The responder shares ownership of the slot, so a reply that arrives after the test has let
    // go of its handle still has a place to be written.
    harness.dispatcher().dispatch(dispatch::Call{
        .name = std::string(name),
        .payload = boost::json::parse(args),
        .responder = dispatch::Responder([pending](dispatch::Reply reply) { pending->text = reply_text(reply); })});
    return pending;
  }

  // A browser's call on the remote link, left running.
  std::shared_ptr<Pending> browser(std::string_view name, std::string_view args) {
    auto pending = std::make_shared<Pending>();
    // The lambda captures nothing on purpose: the lambda object is gone when browser() returns,
    // while the coroutine goes on, and captures would dangle. Values passed as parameters are kept
    // in the coroutine's frame instead. The dispatcher is passed by reference and has to outlive
    // the call.
    auto call = [](const dispatch::Dispatcher& commands, std::string name, boost::json::value args,
                   std::shared_ptr<Pending> into) -> boost::asio::awaitable<void> {
      // The browser's own session registers no state, so the trainer state has to come through the
      // dispatcher.
      static const dispatch::StateRegistry no_session_state;
      auto reply = co_await remote::remote_dispatch(commands, no_session_state, std::move(name), std::move(args));
      // A remote reply is either ready JSON text in slices or an outcome, which holds a JSON value
      // or an error message. All of them become one text, with the same "error: " start as on the
      // window's road, so that tests can compare the two directly.
      if (auto* slices = std::get_if<types::SharedText>(&reply)) {
        into->text = slices->flatten();
      } else if (auto& outcome = std::get<remote::Outcome>(reply); outcome) {
        into->text = boost::json::serialize(*outcome);
      } else {
        into->text = "error: " + outcome.error();
      }
    };
    // Nothing is waited for here: the coroutine moves on while answer() or finish() runs the
    // executor. An exception leaving it is dropped by detached, which the test then sees as a
    // reply that never comes.
    boost::asio::co_spawn(executor(), call(harness.dispatcher(), std::string(name), boost::json::parse(args), pending),
                          boost::asio::detached);
    return pending;
  }

  // Runs until the call is answered, moving the clock while the body is parked on a client.
  std::string answer(const std::shared_ptr<Pending>& pending) {
    finish([&] { return pending->text.has_value(); });
    // When finish() gives up, the placeholder text goes to the caller, whose expectation then
    // fails and prints it.
    return pending->text.value_or("<no reply>");
  }

  // Waits until the condition holds or the work is parked, and only then moves the clock by one
  // second. With 3600 steps it gives up after an hour of moved time and reports nothing, so
  // callers have to check the result themselves.
  void finish(const std::function<bool()>& done) {
    for (int step = 0; step < 3600 && !done(); ++step) {
      wait_for([&] { return done() || parked(); });
      if (!done()) {
        advance(std::chrono::seconds(1), std::chrono::milliseconds(100));
      }
    }
  }

  // Requests of the fake's klines for one interval.
  std::size_t klines(std::string_view interval) {
    std::size_t count = 0;
    for (const auto& request : binance.server().requests()) {
      // The comparison yields 0 or 1, so the count grows only when both the path and the interval
      // match.
      count += request.path == "/fapi/v1/klines" && fakes::query_value(request, "interval") == interval;
    }
    return count;
  }

  std::uint64_t small_cap_session(std::int64_t cursor_ms) { return add_session(cursor_ms, {.mode = "shitcoins"}); }

  fakes::CoinSourcesFake coins;
  // Holds functions from runtime() that keep this rig's address, so the rig must stay where it was
  // built and not be copied or moved.
  kestrune::testing::CommandHarness harness;

private:
  // Gives the harness the rig's executor and clock. Its waits go through finish(), so the limit it
  // passes is ignored and the step count there is the bound.
  kestrune::testing::TaskRuntime runtime() {
    return {.spawn =
                [this](boost::asio::awaitable<void> work) {
                  boost::asio::co_spawn(executor(), std::move(work), boost::asio::detached);
                },
            .run_until = [this](const std::function<bool()>& done,
                                std::chrono::milliseconds /*limit*/) { finish(done); }};
  }
};

TEST(TrainerCommands, BadArgumentsEndTheCallBeforeTheBody) {
  TrainerCommands rig;
  const auto id = std::to_string(rig.add_session(on_day(10)));
  struct Case {
    const char* name;
    const char* command;
    std::string args;
    std::string key;
    std::string reason;  // part of the reader's message both roads carry
  };
  // Timeframes are matched by case: "1H" is refused although "1h" is accepted elsewhere. The null
  // entry price in the plan is not what ends that call, since RecordsOfTextsReachTheBodiesWhole
  // places a plan with the same entry; the absent `sl` is.
  const Case cases[] = {
      {"history of half a bar", "bt_start_random", R"({"mode":"majors","tf":"1h","historyBars":500.5,"blind":false})",
       "historyBars", ""},
      {"a negative session", "bt_step", R"({"sessionId":-1,"tf":"1h","n":1})", "sessionId", ""},
      {"a timeframe of none of the six", "bt_step", R"({"sessionId":)" + id + R"(,"tf":"2h","n":1})", "tf", ""},
      {"a timeframe on a chart", "bt_get_chart", R"({"sessionId":)" + id + R"(,"tf":"1H","bars":10})", "tf", ""},
      {"required data that is no text", "bt_start_random",
       R"({"mode":"shitcoins","tf":"1h","historyBars":500,"blind":false,"required":[5]})", "required", ""},
      {"a plan without its stop", "bt_place_plan",
       R"({"sessionId":)" + id + R"(,"plan":{"side":"long","entry1":{"price":null,"pct":100}},"tf":"1h"})", "plan",
       "missing field `sl`"},
      {"an order of no known type", "bt_trade_order", R"({"sessionId":)" + id + R"(,"order":{"type":"flip"}})",
       "order", ""},
      {"a session that is text", "bt_get_panel", R"({"sessionId":"1"})", "sessionId", ""},
      {"no switch", "bt_set_offline", "{}", "on", ""},
      {"statistics without a grouping", "bt_get_stats", R"({"mode":"majors"})", "groupBy", ""},
      {"a pack without its required data", "bt_pack_start", R"({"majors":1,"shitcoins":1,"minVolume":0})",
       "required", ""},
      {"a pack of fewer than no cases", "bt_pack_start", R"({"majors":-1,"shitcoins":1,"minVolume":0,"required":[]})",
       "majors", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto desktop = rig.answer(rig.desktop(c.command, c.args));
    EXPECT_TRUE(desktop.starts_with("error: invalid args `" + c.key + "` for command `" + c.command + "`: "))
        << desktop;
    EXPECT_NE(desktop.find(c.reason), std::string::npos) << desktop;
    const auto remote = rig.answer(rig.browser(c.command, c.args));
    // The two roads word an argument error differently, so each start is checked on its own and
    // only the reader's reason is common to both.
    EXPECT_TRUE(remote.starts_with("error: bad argument '" + c.key + "': ")) << remote;
    EXPECT_NE(remote.find(c.reason), std::string::npos) << remote;
  }
  EXPECT_EQ(rig.binance.server().requests().size(), 0u);
  EXPECT_FALSE(rig.state->pack_progress.running);
  // The refused calls would have left traces had a body run: a step moves the cursor, a placed
  // plan sets the trade, and a start adds a second session.
  const auto session = rig.state->session(std::stoull(id));
  ASSERT_TRUE(session);
  EXPECT_EQ(session->cursor_ms, on_day(10));
  EXPECT_FALSE(session->trade);
  // The map is read directly here and not through session(), so the test takes its lock.
  const std::lock_guard lock(rig.state->sessions_mutex);
  EXPECT_EQ(rig.state->sessions.size(), 1u);
}

// A browser's cancel ends the window's step at its download and answers null; the panel downloading beside it
// is not a loading command and still answers its card.
TEST(TrainerCommands, ACancelFromAnotherCallerEndsTheStepButNotThePanel) {
  TrainerCommands rig;
  // Two sessions at the same moment, told apart at the fake by what they ask for: the step loads
  // 1m bars and the panel 1d bars.
  const auto step_id = rig.add_session(on_day(10));
  const auto panel_id = rig.small_cap_session(on_day(10));
  // The matcher keeps its own copy of the interval, because it is used long after this call has
  // returned.
  const auto interval_is = [](std::string interval) {
    return [interval](const net::ServerRequest& request) { return fakes::query_value(request, "interval") == interval; };
  };
  // The step's minutes stall; the panel's daily bars come late, so it is mostly still waiting at the cancel
  // (were it done by then, it would have answered all the same).
  rig.binance.script_matching("/fapi/v1/klines", interval_is("1m"),
                              {fakes::FakeReply{.body = "[]", .delay = std::chrono::seconds(60)}});
  rig.binance.script_matching("/fapi/v1/klines", interval_is("1d"),
                              {fakes::FakeReply{.body = "[]", .delay = std::chrono::seconds(2)}});

  const auto step = rig.desktop("bt_step", R"({"sessionId":)" + std::to_string(step_id) + R"(,"tf":"1m","n":1})");
  // A cancel is not kept for later, so one sent too early would be lost and the step would sit out
  // its 60 seconds. Both signs are needed: the request has reached the fake, and something is
  // waiting on cancel_load.
  ASSERT_TRUE(rig.wait_for([&] { return rig.klines("1m") > 0 && rig.state->cancel_load.waiting() > 0; }));
  const auto panel = rig.desktop("bt_get_panel", R"({"sessionId":)" + std::to_string(panel_id) + "}");
  // The panel's request has to be out before the cancel, or the test would say nothing about a
  // panel caught in the middle of its download.
  ASSERT_TRUE(rig.wait_for([&] { return rig.klines("1d") > 0; }));
  EXPECT_EQ(rig.answer(rig.browser("bt_cancel_load", "{}")), "null");

  EXPECT_EQ(rig.answer(step), "error: Cancelled");
  // A cancelled step leaves the session where it stood.
  EXPECT_EQ(rig.state->session(step_id)->cursor_ms, on_day(10));
  const auto card = rig.answer(panel);
  ASSERT_FALSE(card.starts_with("error: ")) << card;
  // The fake answered the daily bars with an empty list, and the card still counts as available.
  EXPECT_EQ(boost::json::parse(card).at("available"), true) << card;
}

// A cancel sent before a loading command starts is not kept for it, on either road.
TEST(TrainerCommands, ACancelBeforeTheCallCancelsNothing) {
  struct Case {
    const char* name;
    bool cancel_from_browser;
    bool step_from_browser;
  };
  const Case cases[] = {{"both in the window", false, false}, {"a browser's cancel, the window's step", true, false},
                        {"the window's cancel, a browser's step", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new rig for each case, so neither a moved cursor nor an earlier cancel can reach the next
    // one.
    TrainerCommands rig;
    // on_day counts hours of the test day, so these are the minutes from 09:00 to 11:00 around a
    // session standing at 10:00. The step has its bars at hand, unlike the one in the test above,
    // which has to download them.
    rig.store_minutes(on_day(9), on_day(11));
    const auto id = rig.add_session(on_day(10));
    const auto send = [&](bool browser, std::string_view name, const std::string& args) {
      return rig.answer(browser ? rig.browser(name, args) : rig.desktop(name, args));
    };
    EXPECT_EQ(send(c.cancel_from_browser, "bt_cancel_load", "{}"), "null");
    const auto stepped =
        send(c.step_from_browser, "bt_step", R"({"sessionId":)" + std::to_string(id) + R"(,"tf":"1m","n":1})");
    ASSERT_FALSE(stepped.starts_with("error: ")) << stepped;
    // One step of one 1m bar from 10:00 gives 10:01. The label in the reply and the cursor in the
    // state are both checked, because a cancel wrongly kept would have left them at 10:00.
    EXPECT_EQ(boost::json::parse(stepped).at("cursor_label"), "2024-05-01 10:01 UTC") << stepped;
    EXPECT_EQ(rig.state->session(id)->cursor_ms, on_day(10, 1));
  }
}

// The commands whose records hold texts hand them to their bodies whole on both roads: a session starts on a
// symbol and takes a plan with a tag and a note too long to sit inside their strings.
TEST(TrainerCommands, RecordsOfTextsReachTheBodiesWhole) {
  TrainerCommands rig;
  rig.binance.set_exchange_info(
      bt::testing::exchange_info({bt::testing::perp_element("BTCUSDT", "BTC", std::to_string(on_day(-240)))}));
  rig.store_minutes(on_day(9), on_day(11));
  // Both roads use one rig, so the second round starts another session beside the first. That is
  // why the id is read from each reply and not assumed.
  for (const bool browser : {false, true}) {
    SCOPED_TRACE(browser ? "browser" : "window");
    const auto send = [&](std::string_view name, const std::string& args) {
      return rig.answer(browser ? rig.browser(name, args) : rig.desktop(name, args));
    };
    const auto started = send("bt_start_session", R"({"mode":"majors","symbol":"BTCUSDT","startMs":)" +
                                                      std::to_string(on_day(10)) +
                                                      R"(,"tf":"1h","historyBars":10,"blind":false})");
    ASSERT_FALSE(started.starts_with("error: ")) << started;
    const auto info = boost::json::parse(started);
    EXPECT_EQ(info.at("symbol"), "BTCUSDT");
    // The parser stores a small whole number as a signed value, so to_number is used to read it as
    // unsigned; as_uint64 would throw. The tag and the note go past the 15 characters libstdc++
    // keeps inside a std::string, so their text lives on the heap and would show a record moved or
    // released wrongly.
    const auto placed = send("bt_place_plan", R"({"sessionId":)" + std::to_string(info.at("id").to_number<std::uint64_t>()) +
                                                  R"(,"plan":{"side":"long","entry1":{"price":null,"pct":100},"sl":90,)"
                                                  R"("tag":"a tag of more than fifteen letters",)"
                                                  R"("note":"a note of more than fifteen letters"},"tf":"1h"})");
    ASSERT_FALSE(placed.starts_with("error: ")) << placed;
    const auto session = rig.state->session(info.at("id").to_number<std::uint64_t>());
    ASSERT_TRUE(session && session->trade);
    // The note is read from the shared state and not from the reply, which shows what the body
    // kept.
    EXPECT_EQ(session->trade->plan.note, "a note of more than fifteen letters");
  }
}

// The start rows whose bodies refuse before any download still hand them their records whole on both roads:
// each refusal names the mode it was given.
TEST(TrainerCommands, StartsRefusedByTheirBodiesNameTheModeGiven) {
  TrainerCommands rig;
  struct Case {
    const char* command;
    std::string args;
    std::string reply;
  };
  const Case cases[] = {
      {"bt_start_random", R"({"mode":"a mode of more than fifteen letters","tf":"1h","historyBars":10,"blind":false})",
       "error: Unknown mode a mode of more than fifteen letters"},
      {"bt_start_pack_case", R"({"mode":"majors","tf":"1h","historyBars":10,"blind":false})",
       "error: No unused majors cases in the pack: download more, or reset the used flags"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // These refusals come from the bodies, so one expected text serves both roads, unlike the
    // argument errors, which each road words in its own way.
    EXPECT_EQ(rig.answer(rig.desktop(c.command, c.args)), c.reply);
    EXPECT_EQ(rig.answer(rig.browser(c.command, c.args)), c.reply);
  }
  EXPECT_EQ(rig.binance.server().requests().size(), 0u);
}

// The window and a browser get replies that read as the same JSON, failures included.
TEST(TrainerCommands, BothRoadsReadTheSameReplies) {
  TrainerCommands rig;
  rig.store_minutes(on_day(9), on_day(11));
  const auto id = std::to_string(rig.add_session(on_day(10)));
  rig.store("favourite", R"({"tf":"15m","bars":[1,2]})");
  // Every row is called twice in a row, first by the window and then by the browser, so it has to
  // be a call whose second answer equals its first. That is why the step names session 99, which
  // does not exist: a real step would move the cursor between the two. Clearing the pack comes
  // last, after the rows that read it.
  const std::pair<const char*, std::string> calls[] = {
      {"bt_get_chart", R"({"sessionId":)" + id + R"(,"tf":"5m","bars":12})"},
      {"bt_get_reveal_chart", R"({"sessionId":)" + id + R"(,"tf":"5m","barsBack":3,"barsAfter":3})"},
      {"bt_get_trade", R"({"sessionId":)" + id + "}"},
      {"bt_get_panel", R"({"sessionId":)" + id + "}"},
      {"bt_get_panel_series", R"({"sessionId":)" + id + "}"},
      {"bt_get_setting", R"({"key":"favourite"})"},
      {"bt_get_setting", R"({"key":"never stored"})"},
      {"bt_recorder_get", "{}"},
      {"bt_get_stats", R"({"groupBy":"side","mode":null,"tag":""})"},
      {"bt_step", R"({"sessionId":99,"tf":"1m","n":1})"},
      {"bt_pack_status", "{}"},
      {"bt_pack_reset_used", "{}"},
      {"bt_pack_clear", "{}"},
  };
  for (const auto& [name, args] : calls) {
    SCOPED_TRACE(std::string(name) + " " + args);
    const auto desktop = rig.answer(rig.desktop(name, args));
    const auto remote = rig.answer(rig.browser(name, args));
    // Failures are plain text and not JSON, so they are compared letter by letter and never
    // parsed.
    if (desktop.starts_with("error: ")) {
      EXPECT_EQ(remote, desktop);
      continue;
    }
    auto remote_value = boost::json::parse(remote);
    auto desktop_value = boost::json::parse(desktop);
    // The database's size moves with every write of the calls in between.
    if (std::string_view(name).starts_with("bt_pack_")) {
      // Erasing a key that is absent does nothing, so this holds for every pack reply, with or
      // without the size.
      remote_value.as_object().erase("db_bytes");
      desktop_value.as_object().erase("db_bytes");
    }
    EXPECT_EQ(remote_value, desktop_value) << desktop << "\n" << remote;
  }
  // The setting was stored with "tf" first and comes back with "bars" first: the reply is written
  // anew from the parsed value and is not the stored text itself.
  EXPECT_EQ(rig.answer(rig.desktop("bt_get_setting", R"({"key":"favourite"})")), R"({"bars":[1,2],"tf":"15m"})");
  EXPECT_EQ(rig.answer(rig.browser("bt_step", R"({"sessionId":99,"tf":"1m","n":1})")), "error: unknown session");
}

// Two pack starts at once, one from each road: one download runs and reports, the other is refused.
TEST(TrainerCommands, OnePackDownloadAtATime) {
  TrainerCommands rig;
  rig.store("majors_override", R"(["BTC"])");
  // Both starts are sent before either is waited for; waiting for the first here could let its
  // download end and the second begin.
  const auto window = rig.desktop("bt_pack_start", R"({"majors":0,"shitcoins":0,"minVolume":0,"required":[]})");
  const auto browser = rig.browser("bt_pack_start", R"({"majors":0,"shitcoins":0,"minVolume":0,"required":[]})");
  const std::string answers[] = {rig.answer(window), rig.answer(browser)};
  // Which road wins is left open. Exactly one refusal is required, and the other answer is then
  // the one that reports a running download.
  EXPECT_EQ(std::ranges::count(answers, "error: A pack download is already running"), 1) << answers[0] << answers[1];
  const auto& started = answers[0].starts_with("error: ") ? answers[1] : answers[0];
  EXPECT_EQ(boost::json::parse(started).at("progress").at("running"), true) << started;
  // The download goes on after its start was answered, so the clock has to keep moving until the
  // flag drops. The flag is read under its lock because the download changes it. If finish() gives
  // up, the status check below is what fails.
  rig.finish([&] {
    const std::lock_guard lock(rig.state->pack_progress_mutex);
    return !rig.state->pack_progress.running;
  });
  const auto status = rig.answer(rig.browser("bt_pack_status", "{}"));
  EXPECT_EQ(boost::json::parse(status).at("progress").at("running"), false) << status;
  ASSERT_FALSE(rig.events.empty());
  // Progress also reaches the page as events, and the last one sent has to be of that kind.
  EXPECT_EQ(rig.events.back().first, "bt-pack-progress");
}

}  // namespace kestrune::app::commands_trainer_test
