// The recorder's loop against the fakes on virtual time: its lock between instances, its cadence, its reports
// and how it stops.
#include "bt/recorder/recorder_loop.hpp"

#include <SQLiteCpp/Database.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include "bt/db/recorder_lock.hpp"
#include "bt/db/settings.hpp"
#include "bt/db/snapshots.hpp"
#include "bt/offline_scope.hpp"
#include "bt/recorder_rig.hpp"

namespace kestrune::bt::recorder_loop_test {
namespace {

using namespace std::chrono_literals;
using testing::RecorderRig;

boost::asio::awaitable<bool> loop(RecorderTask task) {
  co_await recorder_loop(std::move(task));
  co_return true;
}

class RecorderLoop : public ::testing::Test {
protected:
  explicit RecorderLoop(std::size_t coins = 1) : rig(coins) { cache_coingecko(coins); }

  void start() { ended = rig.start(loop(rig.task())); }
  std::size_t cycles() { return rig.sent_events("bt-recorder-cycle").size(); }
  // Runs until the loop has sent `count` cycle events; the virtual time it took.
  net::Duration run_to_cycle(std::size_t count, net::Duration step = 1s) {
    return rig.run_until([&] { return cycles() >= count; }, step);
  }
  std::string cycle_event(std::size_t index) {
    return boost::json::serialize(rig.sent_events("bt-recorder-cycle").at(index));
  }
  std::optional<db::RecorderLock> lock() {
    return rig.db.step([](db::Connection& conn) { return db::stored_recorder_lock(conn); });
  }
  void store(std::string_view key, std::string_view json) { rig.store(key, json); }
  // Every coin's CoinGecko row fresh, so the warm-up asks nothing.
  void cache_coingecko(std::size_t coins) {
    rig.db.step([&](db::Connection& conn) {
      for (std::size_t index = 0; index < coins; ++index) {
        const auto base = fmt::format("T{}", index);
        (void)db::cg_cache_put(conn, "cg:id:" + base, rig.now_ms(), boost::json::parse(fmt::format(R"({{"id":"{}"}})", base)));
        (void)db::cg_cache_put(conn, "cg:markets:" + base, rig.now_ms() + 3'600'000, boost::json::parse("{}"));
      }
    });
  }
  void stop_and_end() {
    rig.stop->store(true);
    rig.run_until([&] { return ended->has_value(); }, 1s);
  }

  RecorderRig rig;
  std::shared_ptr<std::optional<bool>> ended;
};

TEST_F(RecorderLoop, NoEligibleCoinReportsZerosAndWaitsAnInterval) {
  rig.binance.set_tickers(R"([{"symbol":"T0USDT","quoteVolume":"4999999"}])");
  start();
  run_to_cycle(1);
  const auto report = rig.sent_events("bt-recorder-cycle").at(0).at("Ok");
  EXPECT_EQ(report.at("eligible"), 0);
  EXPECT_EQ(report.at("written"), 0);
  EXPECT_EQ(report.at("failed"), 0);
  run_to_cycle(2);
  // Start to start: the wait is the interval less the first cycle's time, however long its answers took here.
  const auto started = [&](std::size_t index) {
    return boost::json::value_to<std::int64_t>(rig.sent_events("bt-recorder-cycle").at(index).at("Ok").at("started_ms"));
  };
  EXPECT_EQ(started(1) - started(0), 300'000);
  EXPECT_TRUE(rig.sent_events("bt-recorder-progress").empty());
  EXPECT_EQ(lock()->owner, "app-1");
  stop_and_end();
  EXPECT_EQ(lock(), std::nullopt);
}

TEST_F(RecorderLoop, AForeignLockIsRespectedWhileFresh) {
  store("recorder_lock", fmt::format(R"({{"owner":"app-9","heartbeat_ms":{}}})", rig.now_ms() - 19 * 60'000));
  start();
  const auto started = rig.clock().now();
  rig.run_until([&] { return rig.clock().now() - started >= 20s; }, 1s);
  EXPECT_EQ(cycles(), 0U);
  EXPECT_EQ(lock()->owner, "app-9");
  stop_and_end();
  EXPECT_EQ(lock()->owner, "app-9");  // not this owner's to delete
}

TEST_F(RecorderLoop, AStaleForeignLockIsTakenOver) {
  store("recorder_lock", fmt::format(R"({{"owner":"app-9","heartbeat_ms":{}}})", rig.now_ms() - 21 * 60'000));
  start();
  const auto taken_at = rig.now_ms();
  run_to_cycle(1);
  const auto report = rig.sent_events("bt-recorder-cycle").at(0).at("Ok");
  EXPECT_EQ(report.at("started_ms"), taken_at);  // on the first pass, without a wait
  EXPECT_EQ(report.at("written"), 1);
  EXPECT_EQ(lock()->owner, "app-1");
  stop_and_end();
}

TEST_F(RecorderLoop, SwitchedOffWhileWaitingItEndsWithinASecondAndDropsItsLock) {
  start();
  run_to_cycle(1);
  // Switched off in the wait that follows the report. Moving the clock on first could run it past the wait: the
  // rig moves it while the cycle computes, so on a busy machine the cycle may seem longer than its interval.
  rig.stop->store(true);
  // One second of virtual time, then as long as the machine needs to run what woke.
  rig.advance(1s, 100ms);
  EXPECT_TRUE(rig.wait_for([&] { return ended->has_value(); }, 60s));
  EXPECT_EQ(lock(), std::nullopt);
}

// A failed cycle waits at least 30 s; one that failed at once waits out its interval like any other.
TEST_F(RecorderLoop, OfflineEachCycleFailsAndTheNextComesAnIntervalOn) {
  OfflineScope offline;
  start();
  run_to_cycle(1);
  EXPECT_EQ(cycle_event(0), R"({"Err":"offline mode: not fetching https://fapi.binance.com/fapi/v1/ticker/24hr"})");
  const auto between = run_to_cycle(2);
  EXPECT_GE(between, 299s);
  EXPECT_LE(between, 301s);
  const auto last = rig.setting("recorder_last").value();
  EXPECT_EQ(boost::json::serialize(last),
            R"({"cycle":null,"error":"offline mode: not fetching https://fapi.binance.com/fapi/v1/ticker/24hr"})");
  stop_and_end();
}

TEST_F(RecorderLoop, RetentionZeroPrunesNothing) {
  rig.db.step([](db::Connection& conn) { ASSERT_TRUE(db::store_snapshot(conn, "OLDUSDT", 1, Data{.price = 1})); });
  const auto old_rows = [&] {
    return rig.db.step([](db::Connection& conn) {
      return conn.db().execAndGet("SELECT count(*) FROM snapshots WHERE symbol='OLDUSDT'").getInt64();
    });
  };
  store("recorder", R"({"retention_days":0})");
  start();
  run_to_cycle(1);
  EXPECT_EQ(old_rows(), 1);
  store("recorder", R"({"retention_days":90})");
  run_to_cycle(2);
  EXPECT_EQ(old_rows(), 0);
  stop_and_end();
}

class RecorderLoadedLoop : public RecorderLoop {
protected:
  RecorderLoadedLoop() : RecorderLoop(150) {}
};

TEST_F(RecorderLoadedLoop, AHundredFiftyCoinsTakeTheirStatisticsSpacingAndTheNextCycleFollowsASecondOn) {
  start();
  rig.run_until([&] { return cycles() >= 1; }, 340ms);
  const auto report = rig.sent_events("bt-recorder-cycle").at(0).at("Ok");
  const auto took_ms = boost::json::value_to<std::int64_t>(report.at("finished_ms")) -
                       boost::json::value_to<std::int64_t>(report.at("started_ms"));
  RecordProperty("cycle_virtual_ms", std::to_string(took_ms));
  // 340 ms between statistics requests, six of them a coin. The rig cannot see a body still arriving after its
  // head, so time may pass under one now and then: the bound above leaves room for a few such steps.
  EXPECT_GE(took_ms, 300'000);
  EXPECT_LE(took_ms, 340'000);
  EXPECT_EQ(report.at("written"), 150);
  const auto lists = rig.coin_requests("/fapi/v1/ticker/24hr");
  // The cycle outlasted its interval, so the next one starts after the one-second floor.
  rig.advance(1s, 100ms);
  EXPECT_TRUE(rig.wait_for([&] { return rig.coin_requests("/fapi/v1/ticker/24hr") > lists; }, 60s));
  stop_and_end();
}

}  // namespace
}  // namespace kestrune::bt::recorder_loop_test
