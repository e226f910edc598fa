// A recorder cycle's coin steps and side tasks against the fakes on virtual time: what each coin asks, what is
// counted and sent, and what the CoinGecko warm-up fetches.
#include "bt/recorder/recorder_loop.hpp"

#include <algorithm>

#include <SQLiteCpp/Database.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include "bt/db/settings.hpp"
#include "bt/db/snapshots.hpp"
#include "bt/recorder/record_coin.hpp"
#include "bt/recorder_rig.hpp"

namespace kestrune::bt::recorder_cycle_test {
namespace {

using testing::RecorderRig;

// Runs one cycle to its end on virtual time and returns its result as text, or "none" if no result
// came. The stop flag is shared with the task, so setting it during the cycle takes effect. The
// caller owns the daily cache and passes the same one again to carry it into a second cycle.
std::string cycle(RecorderRig& rig, const RecorderTask& task, DailyCache& daily, RecCfg cfg = {}) {
  const CycleStop stop{.stop = task.stop};
  const auto result = rig.start(run_recorder_cycle(task, cfg, stop, daily));
  rig.run_until([&] { return result->has_value(); }, std::chrono::milliseconds(340));
  return result->has_value() ? cycle_result_text(**result) : "none";
}

// Leaves out the ticker and premiumIndex requests, which serve the coin list as a whole, so that
// the rest can be divided by the number of coins.
std::size_t per_coin_requests(RecorderRig& rig) {
  std::size_t count = 0;
  for (const auto& request : rig.binance.server().requests()) {
    count += request.path.find("ticker") == std::string::npos && request.path != "/fapi/v1/premiumIndex" ? 1 : 0;
  }
  return count;
}

std::vector<std::string> progress(RecorderRig& rig) {
  std::vector<std::string> out;
  for (const auto& payload : rig.sent_events("bt-recorder-progress")) {
    out.push_back(boost::json::serialize(payload));
  }
  // Sorted because coins may finish in varying order. The sort is by text, which agrees with the
  // counts while they stay below ten.
  std::ranges::sort(out);
  return out;
}

std::int64_t stored_snapshots(RecorderRig& rig) {
  return rig.db.step([](db::Connection& conn) { return db::snapshot_stats(conn); }).value().snapshots;
}

TEST(RecorderCycle, ElevenRequestsACoinOnTheDaysFirstCycleThenNine) {
  RecorderRig rig(3);
  DailyCache daily;
  const auto task = rig.task();
  const auto first = cycle(rig, task, daily);
  EXPECT_NE(first.find(R"("eligible":3,"written":3,"failed":0)"), std::string::npos) << first;
  EXPECT_EQ(per_coin_requests(rig), 33U);
  EXPECT_EQ(progress(rig), (std::vector<std::string>{"[1,3]", "[2,3]", "[3,3]"}));
  EXPECT_EQ(stored_snapshots(rig), 3);
  const auto second = cycle(rig, task, daily);
  EXPECT_NE(second.find(R"("eligible":3,"written":3,"failed":0)"), std::string::npos) << second;
  // Three coins at 11 requests make 33, and the second cycle adds 3 x 9 = 27. The daily cache
  // saves two a coin; the spot klines are among them, as their count stays at 3 after both cycles.
  EXPECT_EQ(per_coin_requests(rig), 33U + 27U);
  EXPECT_EQ(rig.coin_requests("/api/v3/klines"), 3U);
}

TEST(RecorderCycle, AStopWhileCoinsWaitLeavesThemUncounted) {
  RecorderRig rig(3);
  DailyCache daily;
  auto task = rig.task();
  const auto keep = task.events;
  // Wraps the rig's own handler and still calls it, so that progress() can see the event. With
  // concurrency 1 the other two coins are waiting when the flag is set, which makes the outcome
  // the same on every run.
  task.events = [&, keep](std::string name, boost::json::value payload) {
    rig.stop->store(true);  // the first coin done: the two waiting for its permit must not start
    keep(std::move(name), std::move(payload));
  };
  const auto report = cycle(rig, task, daily, RecCfg{.concurrency = 1});
  // The two coins that did not start still count as eligible but neither as written nor as failed,
  // so the three numbers need not add up.
  EXPECT_NE(report.find(R"("eligible":3,"written":1,"failed":0)"), std::string::npos) << report;
  EXPECT_EQ(progress(rig), std::vector<std::string>{"[1,3]"});
  EXPECT_EQ(rig.coin_requests("/fapi/v1/openInterest"), 1U);
}

TEST(RecorderCycle, AStoreErrorCountsFailedAndStillSendsProgress) {
  RecorderRig rig(2);
  // The trigger is made on the recorder's own connection, since a TEMP trigger does not act on
  // writes from another one.
  rig.recorder_db->step([](db::Connection& conn) {
    conn.db().exec("CREATE TEMP TRIGGER no_snapshots BEFORE INSERT ON main.snapshots BEGIN "
                   "SELECT RAISE(ABORT, 'injected fault'); END");
  });
  DailyCache daily;
  const auto report = cycle(rig, rig.task(), daily);
  EXPECT_NE(report.find(R"("eligible":2,"written":0,"failed":2)"), std::string::npos) << report;
  EXPECT_EQ(progress(rig), (std::vector<std::string>{"[1,2]", "[2,2]"}));
}

TEST(RecorderCycle, NoFuturesVolumeIsAFailedCoin) {
  RecorderRig rig(1);
  // The price decides here: an empty spot ticker list does not fail the coin while the futures
  // ticker has a lastPrice. When that is gone too and premiumIndex is empty, the coin counts as
  // failed. It stays eligible, as 9e8 is above the default minimum of 5e6.
  rig.binance.set_tickers(R"([{"symbol":"T0USDT","lastPrice":"2","quoteVolume":"9e8"}])");
  rig.binance.server().on("/api/v3/ticker/24hr", fakes::FakeReply{.body = "[]"});
  DailyCache daily;
  EXPECT_NE(cycle(rig, rig.task(), daily).find(R"("written":1,"failed":0)"), std::string::npos);
  rig.binance.set_tickers(R"([{"symbol":"T0USDT","quoteVolume":"9e8"}])");  // no price anywhere
  rig.binance.server().on("/fapi/v1/premiumIndex", fakes::FakeReply{.body = "[]"});
  EXPECT_NE(cycle(rig, rig.task(), daily).find(R"("written":0,"failed":1)"), std::string::npos);
}

TEST(RecorderCycle, TheCoinListsFailureIsTheCyclesError) {
  RecorderRig rig(1);
  rig.binance.server().on("/fapi/v1/premiumIndex", fakes::FakeReply{.status = 400, .body = "no"});
  DailyCache daily;
  // An HTTP error on premiumIndex ends the whole cycle before any coin is counted, unlike the
  // empty list in the test above, which costs just the coin.
  EXPECT_EQ(cycle(rig, rig.task(), daily), R"({"Err":"Binance HTTP 400 Bad Request: no"})");
  EXPECT_TRUE(rig.sent_events("bt-recorder-progress").empty());
}

TEST(RecorderWarmUp, SkipsAFreshRowAndRefreshesAStaleOne) {
  RecorderRig rig(2);
  const auto now = rig.now_ms();
  rig.db.step([&](db::Connection& conn) {
    // The two ages lie on either side of the refresh limit: the row 35 hours old is kept and the
    // one 37 hours old is fetched again.
    for (const auto& [base, id, age_h] : {std::tuple{"T0", "t0", 35}, std::tuple{"T1", "t1", 37}}) {
      ASSERT_TRUE(db::cg_cache_put(conn, fmt::format("cg:id:{}", base), now, boost::json::parse(
                                                                                 fmt::format(R"({{"id":"{}"}})", id))));
      ASSERT_TRUE(db::cg_cache_put(conn, fmt::format("cg:markets:{}", id), now - age_h * 3'600'000,
                                   boost::json::parse(R"({"market_cap":1})")));
    }
  });
  const CycleStop stop{.stop = rig.stop};
  // The lambda captures nothing and takes its arguments by value, because the coroutine outlives
  // the lambda object; parameters are kept in the coroutine's frame, captures are not. The
  // returned true gives the wait below a value to look for.
  auto done = rig.start([](RecorderTask task, CycleStop stop) -> boost::asio::awaitable<bool> {
    co_await warm_coingecko_cache(std::move(task), std::move(stop), 5e6, 150);
    co_return true;
  }(rig.task(), stop));
  rig.run_until([&] { return done->has_value(); }, std::chrono::seconds(1));
  const auto targets = rig.coingecko.targets();
  ASSERT_EQ(targets.size(), 1U);
  EXPECT_NE(targets[0].find("ids=t1"), std::string::npos) << targets[0];
}

}  // namespace
}  // namespace kestrune::bt::recorder_cycle_test
