// The trainer's recorder commands and its start-up check over a real trainer state on virtual time: one task a
// process, the shared lock's status whoever holds it, and what is stored.
#include "bt/commands/recorder_commands.hpp"

#include <SQLiteCpp/Database.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "bt/db/recorder_lock.hpp"
#include "bt/db/settings.hpp"
#include "bt/recorder_rig.hpp"
#include "bt/state/recorder_start.hpp"

namespace kestrune::bt::recorder_commands_test {
namespace {

using namespace std::chrono_literals;

// Holds one trainer state and a rig on the same replay database file, so a test can change or read
// rows through the rig and see what the commands make of them. Stop flags are collected as tasks
// start, which lets the destructor end tasks that the state itself no longer points to.
class RecorderCommands : public ::testing::Test {
protected:
  RecorderCommands() {
    state = AppState::create({.data_dir = rig.dir / "data",
                              .env_bt_db = (rig.dir / "replay.sqlite").string(),
                              .clock = &rig.wall(),
                              .events = [](std::string, boost::json::value) {}})
                .value();
    // Gives the coin T0 a CoinGecko id and a market row dated an hour ahead, so the row still
    // counts as new however far a test moves virtual time within that hour.
    rig.db.step([&](db::Connection& conn) {
      (void)db::cg_cache_put(conn, "cg:id:T0", rig.now_ms(), boost::json::parse(R"({"id":"t0"})"));
      (void)db::cg_cache_put(conn, "cg:markets:t0", rig.now_ms() + 3'600'000, boost::json::parse("{}"));
    });
  }
  ~RecorderCommands() override {
    // Every task this test started ends before the runtime goes: set off, they stop within a second.
    for (const auto& flag : flags) {
      flag->store(true);
    }
    // The wait needs all three signs: nobody sleeping on the virtual clock, every Binance candle
    // permit back, and the lock row gone or held by another owner. A foreign lock does not hold it
    // up, because a test may have stored one.
    rig.run_until(
        [&] {
          return rig.clock().sleepers() == 0 && state->binance_candles.permits.available() == binance_permits &&
                 (!lock() || lock()->owner != own_owner);
        },
        1s);
    for (const auto* client : {&state->binance, &state->binance_candles}) {
      client->http->stop();
    }
    state->bitunix.http->stop();
  }

  // Keeps the flag of the task now running, if there is one. The same flag may be collected twice,
  // which does no harm since it is just set to true. The mutex is taken after the command has
  // returned.
  RecorderInfo set(RecCfg cfg) {
    auto info = bt_recorder_set(rig.executor(), state, cfg);
    EXPECT_TRUE(info) << info.error();
    std::lock_guard lock(state->recorder_stop_mutex);
    if (state->recorder_stop) {
      flags.push_back(state->recorder_stop);
    }
    return info.value_or(RecorderInfo{});
  }
  std::shared_ptr<std::atomic<bool>> running_flag() {
    std::lock_guard lock(state->recorder_stop_mutex);
    return state->recorder_stop;
  }
  std::optional<db::RecorderLock> lock() {
    return rig.db.step([](db::Connection& conn) { return db::stored_recorder_lock(conn); });
  }

  const std::string own_owner = recorder_owner();
  // Declared before the state, which is given a pointer to this rig's wall clock; members are
  // destroyed in reverse, so the state goes first.
  testing::RecorderRig rig{1};
  std::shared_ptr<AppState> state;
  std::vector<std::shared_ptr<std::atomic<bool>>> flags;
};

TEST_F(RecorderCommands, AFreshDatabaseAnswersTheDefaults) {
  const auto info = bt_recorder_get(*state);
  ASSERT_TRUE(info) << info.error();
  // The whole text is compared, so member order, the explicit nulls and the fraction in 5000000.0
  // are all part of the expected answer.
  EXPECT_EQ(info->to_json(),
            R"({"cfg":{"enabled":false,"interval_min":5,"min_volume":5000000.0,"max_coins":150,"concurrency":8,)"
            R"("retention_days":90},"status":{"running":false,"owner":null,"last_cycle":null,"last_error":null,)"
            R"("progress":null},"stats":{"snapshots":0,"coins":0,"first_ts":null,"last_ts":null}})");
  EXPECT_EQ(boost::json::serialize(info->to_value().at("stats")),
            R"({"snapshots":0,"coins":0,"first_ts":null,"last_ts":null})");
}

TEST_F(RecorderCommands, SetStoresTheNormalisedConfiguration) {
  const auto info = set({.interval_min = 0, .min_volume = -5, .max_coins = 1000, .concurrency = 32,
                         .retention_days = 5000});
  // Out-of-range values are moved to the nearest limit and not refused: 0 minutes becomes 1,
  // volume -5 becomes 0, 1000 coins become 600, concurrency 32 becomes 8 and 5000 days become
  // 3650.
  const RecCfg stored{.interval_min = 1, .min_volume = 0, .max_coins = 600, .concurrency = 8, .retention_days = 3650};
  EXPECT_EQ(info.cfg, stored);
  const auto row = rig.setting("recorder").value();
  EXPECT_EQ(rec_cfg_from_value(row), stored);
  EXPECT_EQ(running_flag(), nullptr);
}

TEST_F(RecorderCommands, OneTaskAProcessAndANewOneAfterAStop) {
  set({.enabled = true});
  const auto first = running_flag();
  ASSERT_NE(first, nullptr);
  set({.enabled = true});
  // Enabling twice keeps the same flag object, which shows that no second task was started.
  EXPECT_EQ(running_flag(), first);
  const auto& owner = own_owner;
  rig.run_until([&] { return lock().has_value(); }, 1s);
  EXPECT_EQ(lock()->owner, owner);
  const auto shown = bt_recorder_get(*state).value().status;
  EXPECT_TRUE(shown.running);
  EXPECT_EQ(shown.owner, owner);

  set({.enabled = false});
  EXPECT_TRUE(first->load());
  EXPECT_EQ(running_flag(), nullptr);
  set({.enabled = true});
  const auto second = running_flag();
  ASSERT_NE(second, nullptr);
  // Pointers are compared, and holding the first one keeps its address from being reused. The old
  // flag stays set, so a task still winding down is not revived by the new start.
  EXPECT_NE(second, first);
  EXPECT_FALSE(second->load());
}

TEST_F(RecorderCommands, AnotherInstancesFreshLockShowsRunning) {
  // A heartbeat one second old is well within the limit, so status reports the other owner as
  // running although this process has no task.
  rig.store("recorder_lock", fmt::format(R"({{"owner":"app-9","heartbeat_ms":{}}})", rig.now_ms() - 1000));
  const auto status = bt_recorder_get(*state).value().status;
  EXPECT_TRUE(status.running);
  EXPECT_EQ(status.owner, "app-9");
  EXPECT_EQ(running_flag(), nullptr);
}

TEST_F(RecorderCommands, AStoringErrorIsTheAnswerAndStartsNothing) {
  state->db->step([](db::Connection& conn) {
    // A TEMP trigger exists only on the connection that created it, so it must be made through the
    // state's own database and not the rig's.
    conn.db().exec("CREATE TEMP TRIGGER no_settings BEFORE INSERT ON main.settings BEGIN "
                   "SELECT RAISE(ABORT, 'injected fault'); END");
  });
  const auto info = bt_recorder_set(rig.executor(), state, {.enabled = true});
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error(), "injected fault");
  EXPECT_EQ(running_flag(), nullptr);
}

TEST_F(RecorderCommands, StartUpStartsOnlyAnEnabledStoredConfiguration) {
  struct Case {
    const char* stored;  // nullptr: no row
    bool starts;
  };
  // The enabled case must come last: the flag it leaves in the state would make a later case that
  // expects no task fail. The text "yes" is not a boolean and counts as not enabled.
  const Case cases[] = {{nullptr, false}, {R"({"enabled":false})", false}, {R"({"enabled":"yes"})", false},
                        {R"({"enabled":true})", true}};
  for (const auto& [stored, starts] : cases) {
    SCOPED_TRACE(stored ? stored : "no row");
    rig.db.step([](db::Connection& conn) { conn.db().exec("DELETE FROM settings WHERE key='recorder'"); });
    if (stored != nullptr) {
      rig.store("recorder", stored);
    }
    recorder_startup_check(rig.executor(), state);
    const auto flag = running_flag();
    EXPECT_EQ(flag != nullptr, starts);
    if (flag) {
      flags.push_back(flag);
    }
  }
}

}  // namespace
}  // namespace kestrune::bt::recorder_commands_test
