/*
 * Pins down what the flush status command answers and what the detector task sends out. The first
 * test goes through the hub with rows already in the store, so it covers starting the feeds, the
 * list of events and the order of the keys. The second calls flush_status on a FlushState filled
 * by hand, with no hub or clock. The third runs the detector on virtual time and follows one start
 * event into the event stream, the store, the log and the status. Numbers are mostly compared as
 * written JSON, because that text also shows whether a value is an integer or a double.
 */
#include "feeds/flush_status.hpp"

#include <cstdlib>

#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "feeds/feed_rig.hpp"
#include "feeds/feed_state.hpp"
#include "feeds/flush_detector.hpp"
#include "store/store.hpp"
#include "support/log_capture.hpp"
#include "types/json_write.hpp"

namespace kestrune::feeds {
namespace {

using namespace std::chrono_literals;

using testing::FeedRig;

// The last lines of the status test compare this with the rule's "text" member and check its
// length, so a new wording has to be changed here and in the count there.
constexpr std::string_view rule_text =
    "Flush: the median Binance USDT perpetual is down 3% or more over the last 60 minutes. Signal: during a flush, a "
    "small cap (at least $2M 24h volume, not in the most traded 8%) whose minute close is 3% off its 5-minute "
    "extreme, 5% or 8% off its 15-minute extreme, or 10% off its 60-minute extreme (up or down), with 1h RSI(14) at "
    "or below 55. Plan: long at market, stop 6% below entry, exit after 60 minutes.";

// Boost.JSON objects iterate in insertion order, so for a parsed object this gives the keys in the
// order they had in the text.
std::vector<std::string> keys_of(const boost::json::object& object) {
  std::vector<std::string> out;
  for (const auto& member : object) {
    out.emplace_back(member.key());
  }
  return out;
}

TEST(FeedsFlush, FirstCallStartsBothFeedsAndListsEarlierRows) {
  FeedRig feeds;
  feeds.fake().on_ws("/market/stream", fakes::WsScript{});
  auto& hub = feeds.start();
  const auto now = feeds.rig().now_ms();
  // Seven days in milliseconds. The two rows below sit one millisecond past that age and exactly
  // at it.
  const std::int64_t week = 604800000;
  auto& store = hub.market_store();
  store.insert_feed(now - week - 1, "flush", "", R"({"id":"too-old"})");
  store.insert_feed(now - week, "flush", "", R"({"id":"week"})");
  // 205 rows one millisecond apart are five more than the answer lists, so r0 to r4 drop out and
  // the list runs from r204 down to r5.
  for (int row = 0; row < 205; ++row) {
    store.insert_feed(now - 1000 + row, "flush", "", fmt::format(R"({{"id":"r{}"}})", row));
  }
  // This is the newest row of all. It would head the events if the list did not filter by kind.
  store.insert_feed(now, "live", "AUSDT", R"({"id":"other kind"})");
  // The capture has to exist before the first feeds_flush call, since that call starts the feeds
  // and logs the two lines counted below.
  kestrune::testing::LogCapture log;
  const auto answer = feeds_flush(hub);
  const auto& status = answer.as_object();
  // Written out and parsed again so that the key check sees the order in the JSON text, not just
  // the order inside the answer.
  auto parsed = boost::json::parse(types::write_json(answer)).as_object();
  EXPECT_EQ(keys_of(parsed), (std::vector<std::string>{"active", "coins", "connected", "depth_pct", "events",
                                                       "last_flush", "market_pct", "ready", "rule", "signals_now",
                                                       "since", "threshold_pct", "total", "ts", "warming_up"}));
  EXPECT_EQ(status.at("ts"), now);
  EXPECT_EQ(status.at("warming_up"), true);
  EXPECT_TRUE(status.at("market_pct").is_null());
  EXPECT_TRUE(status.at("last_flush").is_null());
  EXPECT_EQ(status.at("coins"), 0);
  EXPECT_EQ(status.at("ready"), 0);
  EXPECT_EQ(status.at("connected"), false);
  for (const auto* key : {"since", "depth_pct", "signals_now"}) {
    EXPECT_TRUE(status.at(key).is_null()) << key;
  }
  const auto& events = status.at("events").as_array();
  ASSERT_EQ(events.size(), 200u) << "the newest 200";
  EXPECT_EQ(events.front().at("id"), "r204");
  EXPECT_EQ(events.back().at("id"), "r5");
  const auto lines = log.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "info kbw_lib::feeds overview feed: started"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "info kbw_lib::feeds overview flush: started"), 1);
  // Asking twice gives the same feed, so a later call finds the running one and does not start a
  // second.
  EXPECT_EQ(hub.feeds().flush(hub, hub.feeds().live(hub)), hub.feeds().flush(hub, hub.feeds().live(hub)));
  feeds_flush(hub);
  const auto again = log.lines();
  EXPECT_EQ(std::count(again.begin(), again.end(), "info kbw_lib::feeds overview flush: started"), 1) << "once";
}

TEST(FeedsFlush, StatusWhileActiveAfterAnEndAndInTestMode) {
  // One coin of two is ready, which gives ready 1 and total 2. The "coins" value comes from
  // coins_read instead, so 120 does not have to match the size of the map.
  FlushState state;
  flush_coin(state, "AUSDT").ready = true;
  flush_coin(state, "BUSDT");
  state.market_pct = -4.5;
  state.active = true;
  state.since = 1000;
  state.depth_pct = -5.25;
  state.signals = 3;
  state.coins_read = 120;
  auto status = flush_status(state, 7000, {});
  // The text "1000" holds only for an integer, because a double is written with a decimal part, as
  // the "0.0" further down shows.
  EXPECT_EQ(types::write_json(status.at("since")), "1000");
  EXPECT_EQ(types::write_json(status.at("depth_pct")), "-5.25");
  EXPECT_EQ(types::write_json(status.at("signals_now")), "3");
  EXPECT_EQ(status.at("ready"), 1);
  EXPECT_EQ(status.at("total"), 2);
  EXPECT_EQ(status.at("coins"), 120);
  EXPECT_EQ(status.at("warming_up"), false);
  EXPECT_EQ(types::write_json(status.at("market_pct")), "-4.5");
  // Right after an end: the ended flush is in last_flush only.
  state.active = false;
  // since, depth_pct and signals still hold 1000, -5.25 and 3 in the state. The nulls below
  // therefore come from active being false, not from cleared fields.
  state.last_flush = boost::json::object{{"depth_pct", -5.25}, {"end", 9000}, {"signals", 3}, {"start", 1000}};
  status = flush_status(state, 9000, {});
  for (const auto* key : {"since", "depth_pct", "signals_now"}) {
    EXPECT_TRUE(status.at(key).is_null()) << key;
  }
  EXPECT_EQ(types::write_json(status.at("last_flush")), R"({"depth_pct":-5.25,"end":9000,"signals":3,"start":1000})");

  ::setenv("KESTRUNE_FLUSH_TEST", "0,100", 1);
  // The reset makes flush_thresholds() take up the variable just set. The status has to be built
  // before the variable is removed, and the second reset keeps the test values from reaching later
  // tests in the same process.
  reset_flush_thresholds();
  status = flush_status(state, 9000, flush_thresholds());
  ::unsetenv("KESTRUNE_FLUSH_TEST");
  reset_flush_thresholds();
  EXPECT_EQ(types::write_json(status.at("threshold_pct")), "0.0");
  // The variable moves threshold_pct to 0.0, while the rule still states its own -3.0 drop.
  // Doubled braces are fmt's escape for single ones, and rule_text can go in unescaped because it
  // has no quotes or backslashes.
  EXPECT_EQ(types::write_json(status.at("rule")),
            fmt::format(R"({{"cooldown_min":60,"hold_min":60,"market_drop_pct":-3.0,"min_volume_usd":2000000.0,)"
                        R"("rsi_max":55.0,"skip_most_traded_share":0.08,"stop_pct":6.0,"text":"{}","triggers":[)"
                        R"({{"move_pct":3.0,"window_min":5}},{{"move_pct":5.0,"window_min":15}},)"
                        R"({{"move_pct":8.0,"window_min":15}},{{"move_pct":10.0,"window_min":60}}]}})",
                        rule_text));
  EXPECT_EQ(rule_text.size(), 406u);
}

// The detector task on virtual time: the minute after 120 coins fell 5 % in an hour it stores, logs and publishes
// the start, and the status command shows the flush.
TEST(FeedsFlush, DetectorTaskStoresLogsAndPublishesEvents) {
  FeedRig feeds;
  auto& hub = feeds.start();
  auto& rig = feeds.rig();
  const std::int64_t minute = rig.now_ms() / 60000;
  // The test makes its own two feeds and spawns only the detector on them, so the board and the
  // bars hold just what is put in here.
  auto market = std::make_shared<MarketFeed>(LiveRules{});
  auto flush = std::make_shared<FlushFeed>();
  market->with_board([&](MarketBoard& board) {
    for (int index = 0; index < 120; ++index) {
      apply_ticker(board, fmt::format("C{}USDT", index), 95, 0, 1e6, rig.now_ms());
    }
  });
  flush->with_state([&](FlushState& state) {
    for (int index = 0; index < 120; ++index) {
      // The detector acts when the current minute has closed and looks 60 minutes back from it,
      // which is this bar. With its close at 100 and the ticker at 95, each coin is down 5 %, past
      // the 3 % drop.
      flush_coin(state, fmt::format("C{}USDT", index)).bars = {{minute - 60, 100, 100, 100}};
    }
  });
  kestrune::testing::LogCapture log;
  hub.spawn(run_flush_detector(hub, market, flush));
  // The next minute boundary is at most 60 s away, so 70 s of virtual time are enough to reach it.
  ASSERT_TRUE(rig.run_until([&] { return !rig.events().of("feed").empty(); }, 70s, 100ms));
  const std::int64_t ts = (minute + 1) * 60000;
  // The expected figure repeats the division and subtraction because the result in doubles is not
  // exactly -5; a literal -5.0 would be written differently.
  const auto want = fmt::format(R"({{"coins":120,"id":"fs-{0}","market_pct":{1},"ts":{0},"type":"start"}})", ts,
                                types::write_json((95.0 / 100 - 1) * 100));
  const auto events = rig.events().of("feed");
  ASSERT_EQ(events.size(), 1u);
  // Subscribers get the event wrapped in "ev" beside its kind, while the store and the log line
  // carry the bare text.
  EXPECT_EQ(types::write_json(events[0]), R"({"ev":)" + want + R"(,"kind":"flush"})");
  EXPECT_EQ(hub.market_store().recent_feed("flush", ts, 10), std::vector<std::string>{want});
  const auto lines = log.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "info kbw_lib::feeds::flush flush: " + want), 1);
  // Read from the same state the task changed: since is the event's own ts, the end of the minute,
  // and not the time of this call.
  const auto status = flush->with_state([&](const FlushState& state) { return flush_status(state, ts, {}); });
  EXPECT_EQ(status.at("active"), true);
  EXPECT_EQ(status.at("since"), ts);
  EXPECT_EQ(status.at("total"), 120);
}

}  // namespace
}  // namespace kestrune::feeds
