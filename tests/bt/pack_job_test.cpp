// The pack download on virtual time against the Binance, Bitunix and CoinGecko fakes: what a start refuses, how
// each half fills, stops or gives up, what every change sends as "bt-pack-progress", and a pack case started
// later with the network off.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "bt/coingecko_rig.hpp"
#include "bt/commands/small_commands.hpp"
#include "bt/commands/start_commands.hpp"
#include "bt/db/cases.hpp"
#include "bt/offline_scope.hpp"
#include "bt/pack/pack_job.hpp"
#include "bt/pack/pack_worker.hpp"
#include "bt/trainer_rig.hpp"
#include "bt/universe_rig.hpp"
#include "fakes/coin_sources_fake.hpp"
#include "net/runtime/task.hpp"
#include "types/time_units.hpp"

namespace kestrune::bt::testing {
namespace pack_job_test {

using fakes::FakeReply;

constexpr std::int64_t day = types::day_ms;
constexpr std::int64_t now0 = 1'714'521'600'000;  // 2024-05-01 00:00 UTC
constexpr std::int64_t listed = now0 - 40 * day;
// With a horizon of one day, the latest start a case may have.
constexpr std::int64_t latest_start = now0 - 3 * day;
// A listing that leaves one day of starts after the 500 hours of history a case needs.
constexpr std::int64_t one_day_listing = latest_start - 500 * types::hour_ms - day;

class PackRig : public TrainerRig {
public:
  explicit PackRig(std::int64_t btc_listed = listed, std::int64_t eth_listed = listed) : TrainerRig(now0, listed) {
    route_coingecko_to(coins);
    binance.set_exchange_info(exchange_info({perp_element("BTCUSDT", "BTC", std::to_string(btc_listed)),
                                             perp_element("ETHUSDT", "ETH", std::to_string(eth_listed))}));
    store("majors_override", R"(["BTC"])");
    store("horizon_days", "1");
  }

  std::expected<PackStatus, std::string> start(PackStartArgs args) {
    return bt_pack_start(executor(), state, std::move(args));
  }

  PackProgress progress() {
    const std::lock_guard lock(state->pack_progress_mutex);
    return state->pack_progress;
  }

  // Moves the clock while the job waits on a client, until `done`.
  void run_until(const std::function<bool()>& done) {
    for (int step = 0; step < 7200; ++step) {
      ASSERT_TRUE(wait_for([&] { return done() || parked(); })) << "the job neither got there nor waited";
      if (done()) {
        return;
      }
      advance(std::chrono::seconds(1), std::chrono::milliseconds(100));
    }
    FAIL() << "the job did not get there";
  }
  void finish_job() {
    run_until([&] { return !progress().running; });
  }

  std::vector<boost::json::value> pack_events() const {
    std::vector<boost::json::value> out;
    for (const auto& [name, payload] : events) {
      if (name == "bt-pack-progress") {
        out.push_back(payload);
      }
    }
    return out;
  }

  db::CaseCount cases(std::string_view mode) {
    return state->db->step([&](db::Connection& conn) { return db::case_counts(conn, mode); }).value();
  }

  std::size_t klines_sent() { return binance.count("/fapi/v1/klines"); }

  fakes::CoinSourcesFake coins;
};

boost::json::value progress_json(const PackProgress& progress) { return pack_progress_to_value(progress); }

// Nothing asked for: the universes still load, no worker runs, and the end is the one event.
TEST(PackJob, NothingAskedEndsAtOnceWithOneEvent) {
  PackRig rig;
  const auto started = rig.start({});
  ASSERT_TRUE(started) << started.error();
  EXPECT_TRUE(started->progress.running);
  rig.finish_job();
  EXPECT_GT(rig.binance.count("/fapi/v1/exchangeInfo"), 0U);
  // No small caps asked for: their universe, Bitunix's pairs among it, is not loaded.
  EXPECT_EQ(rig.bitunix.sent(), 0U);
  EXPECT_EQ(rig.klines_sent(), 0U);
  const auto events = rig.pack_events();
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events.front(), boost::json::parse(R"({"running":false,"majors":{"target":0,"downloaded":0},)"
                                               R"("shitcoins":{"target":0,"downloaded":0},"failures":0,)"
                                               R"("last_error":null})"));
}

// A case that fails is counted with the last words of its error and picked again; both halves fill; later, with
// the network off, a pack start runs from what the download stored and uses its case.
TEST(PackJob, BothHalvesFillAndACaseStartsOffline) {
  PackRig rig;
  rig.binance.script("/fapi/v1/klines", std::vector<FakeReply>(7, FakeReply{.status = 503, .body = "x"}));
  ASSERT_TRUE(rig.start({.majors = 1, .shitcoins = 1}));
  rig.finish_job();
  const auto progress = rig.progress();
  EXPECT_EQ(progress_json(progress),
            boost::json::parse(R"({"running":false,"majors":{"target":1,"downloaded":1},)"
                               R"("shitcoins":{"target":1,"downloaded":1},"failures":1,)"
                               R"("last_error":"a case failed to download: x"})"));
  EXPECT_EQ(rig.cases("majors"), (db::CaseCount{1, 1}));
  EXPECT_EQ(rig.cases("shitcoins"), (db::CaseCount{1, 1}));
  const auto events = rig.pack_events();
  ASSERT_GE(events.size(), 4U);  // the failure, two cases, the end
  EXPECT_EQ(events.back(), progress_json(progress));
  EXPECT_EQ(events.front().at("failures"), 1);

  const OfflineScope offline;
  const auto sent = rig.binance.server().requests().size() + rig.bitunix.sent() + rig.coins.total();
  const auto session =
      rig.run(bt_start_pack_case(rig.state, {.mode = "majors", .tf = sim::Tf::h1, .history_bars = 50}));
  ASSERT_TRUE(session) << session.error();
  rig.settle();
  EXPECT_EQ(rig.binance.server().requests().size() + rig.bitunix.sent() + rig.coins.total(), sent);
  EXPECT_EQ(rig.cases("majors"), (db::CaseCount{1, 0}));
}

// A cancel while the majors' case downloads lets that case finish and never starts the small caps.
TEST(PackJob, ACancelInTheMajorsHalfSkipsTheSmallCaps) {
  PackRig rig;
  rig.binance.hold("/fapi/v1/klines");
  ASSERT_TRUE(rig.start({.majors = 1, .shitcoins = 2}));
  rig.run_until([&] { return rig.binance.held_requests() > 0; });
  bt_pack_cancel(*rig.state);
  rig.binance.release();
  rig.finish_job();
  const auto progress = rig.progress();
  EXPECT_EQ(progress_json(progress).at("majors"), boost::json::parse(R"({"target":1,"downloaded":1})"));
  EXPECT_EQ(progress_json(progress).at("shitcoins"), boost::json::parse(R"({"target":2,"downloaded":0})"));
  EXPECT_EQ(rig.cases("shitcoins"), (db::CaseCount{0, 0}));
}

// A second start while one runs is refused first, offline or not; offline alone refuses a start once it ended.
TEST(PackJob, StartsAreRefusedWhileRunningOrOffline) {
  PackRig rig;
  ASSERT_TRUE(rig.start({.majors = 0, .shitcoins = 0}));
  const auto twice = rig.start({.majors = 5});
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), "A pack download is already running");
  {
    const OfflineScope offline;
    const auto both = rig.start({.majors = 5});
    ASSERT_FALSE(both);
    EXPECT_EQ(both.error(), "A pack download is already running");
    rig.finish_job();
    const auto offline_only = rig.start({.majors = 5});
    ASSERT_FALSE(offline_only);
    EXPECT_EQ(offline_only.error(), "Offline mode is on: turn it off to download a pack");
  }
  EXPECT_EQ(rig.progress().majors.target, 0U);
  EXPECT_EQ(rig.pack_events().size(), 1U);
}

// Picks turned away cost no attempt and send nothing, until so many were turned away that the half gives up.
TEST(PackJob, NearDuplicatesAreSilentUntilTheHalfGivesUp) {
  PackRig rig(one_day_listing);
  ASSERT_TRUE(rig.state->db->step([](db::Connection& conn) {
    return db::add_case(conn, "majors", "BTCUSDT", "binance", one_day_listing, latest_start - day / 2);
  }));
  ASSERT_TRUE(rig.start({.majors = 1}));
  rig.finish_job();
  EXPECT_EQ(rig.klines_sent(), 0U);
  const auto events = rig.pack_events();
  ASSERT_EQ(events.size(), 2U);  // the bound, the end
  EXPECT_EQ(events.front().at("last_error"), boost::json::value(std::string(pack_all_rejected)));
  EXPECT_EQ(events.back().at("failures"), 0);
  EXPECT_EQ(events.back().at("running"), false);
  EXPECT_EQ(rig.cases("majors").total, 1);
}

// A small cap below the volume floor sends its event and is no failure.
TEST(PackJob, AnIlliquidSmallCapIsNoFailure) {
  PackRig rig(listed, one_day_listing);
  ASSERT_TRUE(rig.start({.shitcoins = 1, .min_volume = 1e12}));
  rig.finish_job();
  const auto progress = rig.progress();
  EXPECT_EQ(progress.failures, 0U);
  EXPECT_EQ(progress.last_error, std::string(pack_all_rejected));
  EXPECT_GT(rig.pack_events().size(), 2U);
  EXPECT_GT(rig.klines_sent(), 0U);
  EXPECT_EQ(rig.cases("shitcoins"), (db::CaseCount{0, 0}));
}

// A case the pool refuses is a failed case with the database's words, and the half stops after 25 of them.
TEST(PackJob, ACaseThePoolRefusesIsAFailure) {
  PackRig rig(one_day_listing);
  rig.state->db->step([](db::Connection& conn) {
    conn.db().exec(
        "CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.cases BEGIN SELECT RAISE(ABORT, 'pool full'); END");
  });
  ASSERT_TRUE(rig.start({.majors = 1}));
  rig.finish_job();
  const auto progress = rig.progress();
  EXPECT_EQ(progress.failures, pack_failed_attempts_limit);
  EXPECT_EQ(progress.last_error, "a case failed to download: pool full");
  EXPECT_EQ(progress.majors.downloaded, 0U);
}

// Offline switched on mid-download: the case under way and every later one fail, and the half stops at 25.
TEST(PackJob, GoingOfflineFailsTheRestOfTheHalf) {
  PackRig rig;
  rig.binance.hold("/fapi/v1/klines");
  ASSERT_TRUE(rig.start({.majors = 2}));
  rig.run_until([&] { return rig.binance.held_requests() > 0; });
  const OfflineScope offline;
  rig.binance.release();
  rig.finish_job();
  const auto progress = rig.progress();
  // Workers already past the check when the 25th failed finish their own attempt.
  EXPECT_GE(progress.failures, pack_failed_attempts_limit);
  EXPECT_LT(progress.failures, pack_failed_attempts_limit + pack_workers_per_half);
  EXPECT_EQ(progress.majors.downloaded, 0U);
  ASSERT_TRUE(progress.last_error);
  EXPECT_TRUE(progress.last_error->starts_with("a case failed to download: ")) << *progress.last_error;
  EXPECT_EQ(rig.cases("majors").total, 0);
}

// A universe that cannot be had ends the job before any pick, with its text, not running, and one event.
TEST(PackJob, APreparationFailureEndsTheJob) {
  PackRig rig;
  rig.binance.script("/fapi/v1/exchangeInfo", std::vector<FakeReply>(7, FakeReply{.status = 503, .body = "down"}));
  ASSERT_TRUE(rig.start({.majors = 2}));
  rig.finish_job();
  const auto progress = rig.progress();
  EXPECT_FALSE(progress.running);
  ASSERT_TRUE(progress.last_error);
  EXPECT_NE(progress.last_error->find("down"), std::string::npos) << *progress.last_error;
  EXPECT_EQ(rig.klines_sent(), 0U);
  EXPECT_EQ(rig.pack_events().size(), 1U);
}

// A job torn down mid-download (its task aborted) still clears running and sends its last event.
TEST(PackJob, AnAbortedJobStillEnds) {
  PackRig rig;
  rig.binance.hold("/fapi/v1/klines");
  {
    const std::lock_guard lock(rig.state->pack_progress_mutex);
    rig.state->pack_progress = PackProgress{.running = true, .majors = {.target = 1}};
  }
  const auto job = net::spawn(rig.executor(), run_pack_job(rig.state, std::make_shared<std::atomic<bool>>(false),
                                                           {.majors = 1}));
  rig.run_until([&] { return rig.binance.held_requests() > 0; });
  job.abort();
  rig.binance.release();
  rig.finish_job();
  ASSERT_TRUE(rig.wait_for([&] { return job.is_finished(); }));
  const auto events = rig.pack_events();
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events.back().at("running"), false);
  EXPECT_EQ(rig.cases("majors").total, 0);
}

TEST(CaseFailureText, KeepsTheLastWordsOfTheError) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Binance HTTP 503 Service Unavailable: x", "a case failed to download: x"},
      {"5m: Binance HTTP 400 Bad Request:   {\"msg\":\"bad\"}  ", "a case failed to download: \"bad\"}"},
      {"no native candles for source spot", "a case failed to download: no native candles for source spot"},
      {"ends with a colon:", "a case failed to download: "},
  };
  for (const auto& [error, want] : cases) {
    SCOPED_TRACE(error);
    EXPECT_EQ(case_failure_text(error), want);
  }
}

}  // namespace pack_job_test
}  // namespace kestrune::bt::testing
