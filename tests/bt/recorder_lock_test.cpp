// The recorder lock between instances sharing one replay database, the status it shows, the coins a cycle
// chooses and the CoinGecko row a coin step may read.
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include "bt/db/recorder_lock.hpp"
#include "bt/db/settings.hpp"
#include "bt/db_fixture.hpp"
#include "bt/recorder/coin_choice.hpp"
#include "bt/recorder/rec_cfg.hpp"
#include "bt/recorder/recorder_status.hpp"
#include "types/clock.hpp"

namespace kestrune::bt::recorder_lock_test {
namespace {

// An arbitrary fixed present. Heartbeats are written as this minus an age, so the cases can hit a
// limit to the millisecond.
constexpr std::int64_t lock_now_ms = 1'800'000'000'000;

// Works on the settings table of a replay database with a clock that moves only when told to. Lock
// rows are written as raw JSON, which lets a test store shapes that the lock code itself would not
// write.
class RecorderLockTest : public db::testing::ReplayDb {
protected:
  void store_lock(std::string_view value) {
    ASSERT_TRUE(db::set_setting(conn(), db::recorder_lock_setting, boost::json::parse(value)));
  }
  void store_lock_of(std::string_view owner, std::int64_t age_ms) {
    store_lock(fmt::format(R"({{"owner":"{}","heartbeat_ms":{}}})", owner, lock_now_ms - age_ms));
  }
  // Returns the raw text so that a refused attempt can be shown to leave the row unchanged to the
  // byte. It throws when there is no row, so ask lock_present() first where that can happen.
  std::string stored_lock() {
    return db().execAndGet("SELECT value FROM settings WHERE key='recorder_lock'").getString();
  }
  bool lock_present() { return count("SELECT count(*) FROM settings WHERE key='recorder_lock'") == 1; }

  types::ManualClock wall{lock_now_ms};
};

TEST_F(RecorderLockTest, TakesOnlyWhatIsFreeStaleOrItsOwn) {
  struct Case {
    const char* stored;  // nullptr: no lock
    std::uint64_t interval;
    const char* owner;
    bool taken;
  };
  // These strings are named locals because the cases keep bare pointers into them; a temporary
  // would be gone before the loop runs.
  const std::string a_899999 = fmt::format(R"({{"owner":"app-1","heartbeat_ms":{}}})", lock_now_ms - 899'999);
  const std::string a_659999 = fmt::format(R"({{"owner":"app-1","heartbeat_ms":{}}})", lock_now_ms - 659'999);
  const std::string a_660000 = fmt::format(R"({{"owner":"app-1","heartbeat_ms":{}}})", lock_now_ms - 660'000);
  const std::string a_19min = fmt::format(R"({{"owner":"app-1","heartbeat_ms":{}}})", lock_now_ms - 19 * 60'000);
  const std::string a_21min = fmt::format(R"({{"owner":"app-1","heartbeat_ms":{}}})", lock_now_ms - 21 * 60'000);
  const std::string a_now = fmt::format(R"({{"owner":"app-1","heartbeat_ms":{}}})", lock_now_ms);
  const std::string float_beat = fmt::format(R"({{"owner":"app-1","heartbeat_ms":{}.0}})", lock_now_ms);
  // At 2 minutes the limit is 660 000 ms: an age of 659 999 is refused and 660 000 is taken. At 5
  // minutes 19 minutes is refused and 21 is taken. The owner itself may take its lock at any age.
  // A heartbeat that is missing, a string or a float counts as stale even when it names the
  // present, while a whole-number one protects the lock although its owner is not a string.
  const Case cases[] = {
      {nullptr, 5, "app-2", true},
      {a_899999.c_str(), 2, "app-2", true},
      {a_659999.c_str(), 2, "app-2", false},
      {a_660000.c_str(), 2, "app-2", true},
      {a_659999.c_str(), 2, "app-1", true},
      {a_19min.c_str(), 5, "app-2", false},
      {a_21min.c_str(), 5, "app-2", true},
      {a_now.c_str(), 120, "app-1", true},
      {float_beat.c_str(), 5, "app-2", true},
      {R"({"owner":"app-1","heartbeat_ms":"1800000000000"})", 5, "app-2", true},
      {R"({"owner":"app-1"})", 5, "app-2", true},
      {"[1,2]", 5, "app-2", true},
      {R"({"owner":7,"heartbeat_ms":1800000000000})", 5, "app-2", false},
  };
  for (const auto& [stored, interval, owner, taken] : cases) {
    SCOPED_TRACE(fmt::format("{} by {} at {}", stored ? stored : "no lock", owner, interval));
    db().exec("DELETE FROM settings");
    if (stored != nullptr) {
      store_lock(stored);
    }
    const auto before = lock_present() ? stored_lock() : "";
    EXPECT_EQ(db::try_acquire_recorder_lock(conn(), owner, lock_threshold_ms(interval), wall), taken);
    // A win rewrites the row with the present time and the new owner, with the keys in this order;
    // a refusal must leave the former text.
    EXPECT_EQ(stored_lock(),
              taken ? fmt::format(R"({{"heartbeat_ms":{},"owner":"{}"}})", lock_now_ms, owner) : before);
  }
}

TEST_F(RecorderLockTest, UnreadableRowIsTakenAndAFailedWriteIsNoWin) {
  // Inserted by plain SQL because store_lock() parses its text first and could not store broken
  // JSON.
  db().exec("INSERT INTO settings(key,value) VALUES ('recorder_lock','{oops')");
  EXPECT_TRUE(db::try_acquire_recorder_lock(conn(), "app-2", 1'200'000, wall));
  db().exec("DELETE FROM settings");
  fail_inserts_into("settings");
  // The lock was free, so the failed write alone makes this false; answering true would let two
  // instances record at once.
  EXPECT_FALSE(db::try_acquire_recorder_lock(conn(), "app-2", 1'200'000, wall));
  EXPECT_FALSE(lock_present());
}

TEST_F(RecorderLockTest, TwoConnectionsAtOnceOneWins) {
  auto other = db::open(dir_ / "replay.sqlite");
  ASSERT_TRUE(other) << other.error();
  for (int round = 0; round < 20; ++round) {
    db().exec("DELETE FROM settings");
    // The latch lets both threads go together, each on its own connection, so that the attempts
    // overlap as they would between two processes. Twenty rounds give the race more chances to
    // show. The two results are read after the joins, so they need no lock.
    std::latch start(2);
    bool won_a = false;
    bool won_b = false;
    std::thread a([&] {
      start.arrive_and_wait();
      won_a = db::try_acquire_recorder_lock(conn(), "app-1", 1'200'000, wall);
    });
    std::thread b([&] {
      start.arrive_and_wait();
      won_b = db::try_acquire_recorder_lock(*other, "app-2", 1'200'000, wall);
    });
    a.join();
    b.join();
    ASSERT_NE(won_a, won_b) << "round " << round;
    EXPECT_EQ(db::stored_recorder_lock(conn())->owner, won_a ? "app-1" : "app-2");
  }
}

TEST_F(RecorderLockTest, HeartbeatOnlyWhileHeldAndReleaseOnlyOwn) {
  // An age of 2 000 000 ms is past the limit of 1 200 000, so app-2 may take over and app-1
  // becomes the former owner who does not know it yet.
  store_lock_of("app-1", 2'000'000);
  ASSERT_TRUE(db::try_acquire_recorder_lock(conn(), "app-2", 1'200'000, wall));
  const auto taken = stored_lock();
  // Time moves on so that a heartbeat writes a different number; otherwise a wrongly accepted one
  // from app-1 could go unseen.
  wall.advance(60'000);
  EXPECT_FALSE(db::heartbeat_recorder_lock(conn(), "app-1", wall));
  EXPECT_EQ(stored_lock(), taken);
  EXPECT_TRUE(db::heartbeat_recorder_lock(conn(), "app-2", wall));
  EXPECT_EQ(db::stored_recorder_lock(conn())->heartbeat_ms, lock_now_ms + 60'000);

  db::release_recorder_lock(conn(), "app-1");
  EXPECT_TRUE(lock_present());
  db::release_recorder_lock(conn(), "app-2");
  EXPECT_FALSE(lock_present());
  // A heartbeat does not create a row: after a release it answers false and the lock stays free
  // for others.
  EXPECT_FALSE(db::heartbeat_recorder_lock(conn(), "app-2", wall));
  EXPECT_FALSE(lock_present());
}

TEST_F(RecorderLockTest, StatusReadsTheSharedLock) {
  struct Case {
    const char* lock;  // nullptr: no lock
    std::int64_t age_ms;
    const char* cfg;   // nullptr: none stored
    bool running;
    std::optional<std::string> owner;
  };
  // The limit follows the stored interval: 1 200 000 ms with none stored, 660 000 at 2 minutes.
  // The age must be below it, so 1 199 999 still runs and 1 200 000 does not. An interval that is
  // not a number falls back to the default limit. The owner is shown even when its lock is stale.
  const Case cases[] = {
      {nullptr, 0, nullptr, false, std::nullopt},
      {"app-9", 1'199'999, nullptr, true, "app-9"},
      {"app-9", 1'200'000, nullptr, false, "app-9"},
      {"app-9", 659'999, R"({"interval_min":2})", true, "app-9"},
      {"app-9", 660'000, R"({"interval_min":2})", false, "app-9"},
      {"app-9", 1'199'999, R"({"interval_min":"x"})", true, "app-9"},
      {"app-9", 1'199'999, R"({"interval_min":0})", false, "app-9"},  // read as 1: 480 000 ms
  };
  for (const auto& [lock, age, cfg, running, owner] : cases) {
    SCOPED_TRACE(fmt::format("{} {} {}", lock ? lock : "none", age, cfg ? cfg : "no cfg"));
    db().exec("DELETE FROM settings");
    if (lock != nullptr) {
      store_lock_of(lock, age);
    }
    if (cfg != nullptr) {
      ASSERT_TRUE(db::set_setting(conn(), recorder_setting, boost::json::parse(cfg)));
    }
    const auto status = recorder_status(conn(), wall);
    EXPECT_EQ(status.running, running);
    EXPECT_EQ(status.owner, owner);
    EXPECT_EQ(status.progress, std::nullopt);
  }
  db().exec("DELETE FROM settings");
  // A heartbeat with a fraction cannot prove a running recorder, but the owner is read apart from
  // it and still shown.
  store_lock(R"({"owner":"app-3","heartbeat_ms":1.5})");
  EXPECT_FALSE(recorder_status(conn(), wall).running);
  EXPECT_EQ(recorder_status(conn(), wall).owner, "app-3");
}

TEST_F(RecorderLockTest, StatusReadsTheLastCycle) {
  struct Case {
    const char* last;
    std::optional<CycleReport> cycle;
    std::optional<std::string> error;
  };
  // A cycle is read from an object or from an array in the order started, finished, eligible,
  // written, failed. One missing member drops the whole cycle and does not become a zero. Values
  // of the wrong type read as absent and raise no error of their own.
  const Case cases[] = {
      {R"({"cycle":{"started_ms":1,"finished_ms":2,"eligible":3,"written":2,"failed":1},"error":null})",
       CycleReport{1, 2, 3, 2, 1}, std::nullopt},
      {R"({"cycle":[1,2,3,2,1],"error":null})", CycleReport{1, 2, 3, 2, 1}, std::nullopt},
      {R"({"cycle":{"started_ms":1,"finished_ms":2,"eligible":3,"written":2},"error":null})", std::nullopt,
       std::nullopt},
      {R"({"cycle":null,"error":"Binance HTTP 500"})", std::nullopt, "Binance HTTP 500"},
      {R"({"error":5})", std::nullopt, std::nullopt},
      {R"("text")", std::nullopt, std::nullopt},
  };
  for (const auto& [last, cycle, error] : cases) {
    SCOPED_TRACE(last);
    ASSERT_TRUE(db::set_setting(conn(), recorder_last_setting, boost::json::parse(last)));
    const auto status = recorder_status(conn(), wall);
    EXPECT_EQ(status.last_cycle, cycle);
    EXPECT_EQ(status.last_error, error);
  }
}

Coin coin(std::string symbol, std::string source = "binance") {
  return {.ticker = symbol.substr(0, 3), .symbol = symbol, .source = std::move(source)};
}

TEST(RecorderCoins, ChoosesByQuoteVolume) {
  // Each refused coin has one flaw: CCC is just under the minimum, DDD has a bare number, GGG is
  // not a number, HHH ends in a space and A&B has a character that is not allowed. BBB sits
  // exactly on the minimum and is kept.
  const auto tickers = ticker_map(boost::json::parse(R"([
    {"symbol":"AAAUSDT","quoteVolume":"6000000"},
    {"symbol":"BBBUSDT","quoteVolume":"5000000"},
    {"symbol":"CCCUSDT","quoteVolume":"4999999.99"},
    {"symbol":"DDDUSDT","quoteVolume":9000000},
    {"symbol":"EEEUSDT","quoteVolume":"7000000"},
    {"symbol":"FFFUSDT","quoteVolume":"6000000"},
    {"symbol":"GGGUSDT","quoteVolume":"nan"},
    {"symbol":"HHHUSDT","quoteVolume":"8e6 "},
    {"symbol":"A&BUSDT","quoteVolume":"9000000"}])"));
  const std::vector<Coin> coins{coin("AAAUSDT"), coin("BBBUSDT"), coin("CCCUSDT"), coin("DDDUSDT"),
                                coin("EEEUSDT", "bitunix"), coin("FFFUSDT"), coin("GGGUSDT"), coin("HHHUSDT"),
                                coin("ZZZUSDT"), coin("A&BUSDT")};
  struct Case {
    std::uint64_t max_coins;
    std::vector<EligibleCoin> expected;
  };
  // The largest volume comes first and the cut follows the sorting, so a limit of 2 keeps the two
  // at 6e6 and drops BBB. ZZZ has no ticker and EEE is not a Binance coin, so neither is chosen.
  const Case cases[] = {
      {0, {}},
      {2, {{"AAAUSDT", 6e6}, {"FFFUSDT", 6e6}}},
      {10, {{"AAAUSDT", 6e6}, {"FFFUSDT", 6e6}, {"BBBUSDT", 5e6}}},
  };
  for (const auto& [max_coins, expected] : cases) {
    SCOPED_TRACE(max_coins);
    EXPECT_EQ(select_recorder_coins(coins, tickers, 5e6, max_coins), expected);
  }
  // The multiplier goes along with the USDT ending. The longer prefix has to be recognised as a
  // whole, or 1000000MOG would lose just its first 1000 and become 000MOG.
  const std::vector<EligibleCoin> chosen{{"1000PEPEUSDT", 1}, {"WIFUSDT", 1}, {"1000000MOGUSDT", 1}};
  EXPECT_EQ(coin_bases(chosen), (std::vector<std::string>{"PEPE", "WIF", "MOG"}));
}

TEST_F(RecorderLockTest, CachedMarketOnlyWhileFresh) {
  const boost::json::value market = boost::json::parse(R"({"market_cap":5})");
  ASSERT_TRUE(db::cg_cache_put(conn(), "cg:id:PEPE", 0, boost::json::parse(R"({"id":"pepe"})")));
  ASSERT_TRUE(db::cg_cache_put(conn(), "cg:id:NOID", 0, boost::json::parse(R"({"id":5})")));
  // This row would match the id 5 if it were turned into text, so the NOID case shows that a
  // numeric id is refused and not converted.
  ASSERT_TRUE(db::cg_cache_put(conn(), "cg:markets:5", lock_now_ms, market));
  struct Case {
    const char* base;
    std::int64_t age_ms;
    bool found;
  };
  // The limit is 36 hours, 129 600 000 ms, and that exact age is still accepted. The id row is
  // dated 0 and works all the same, so just the market row's age counts. A base in lower case
  // finds the same coin.
  const Case cases[] = {
      {"PEPE", 129'600'000, true}, {"pepe", 0, true},    {"PEPE", 129'600'001, false},
      {"NOID", 0, false},          {"NONE", 0, false},
  };
  for (const auto& [base, age, found] : cases) {
    SCOPED_TRACE(fmt::format("{} {}", base, age));
    ASSERT_TRUE(db::cg_cache_put(conn(), "cg:markets:pepe", lock_now_ms - age, market));
    const auto got = cached_cg_market(conn(), base, wall);
    EXPECT_EQ(got.has_value(), found);
    if (found && got) {
      EXPECT_EQ(*got, market);
    }
  }
  // With the table gone the query itself fails, and the caller gets the same empty answer as for a
  // coin that has no row.
  db().exec("DROP TABLE cg_cache");
  EXPECT_EQ(cached_cg_market(conn(), "PEPE", wall), std::nullopt);
}

}  // namespace
}  // namespace kestrune::bt::recorder_lock_test
