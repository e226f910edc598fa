// The pool's status, clear and reset commands over a real replay database: the counts per mode, the size of the
// database with its write-ahead log, and the offline switch as the trader just set it.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <SQLiteCpp/Database.h>
#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "bt/commands/small_commands.hpp"
#include "bt/db/cases.hpp"
#include "bt/offline_scope.hpp"
#include "bt/pack/pack_commands.hpp"
#include "bt/trainer_rig.hpp"
#include "support/temp_dir.hpp"
#include "types/time_units.hpp"

namespace kestrune::bt::testing {
namespace pack_commands_test {

constexpr std::int64_t now0 = 1'714'521'600'000;  // 2024-05-01 00:00 UTC

// Gives each case its own day, counting back from two days before now0: three cases lie 2, 3 and 4
// days back. A failed ASSERT inside the lambda leaves just the lambda, so the calling test would
// run on.
void add_cases(TrainerRig& rig, std::string_view mode, int count) {
  rig.state->db->step([&](db::Connection& conn) {
    for (int index = 0; index < count; ++index) {
      ASSERT_TRUE(db::add_case(conn, mode, "BTCUSDT", "binance", 0, now0 - (index + 2) * types::day_ms));
    }
  });
}

// The result has two layers: the outer one fails on a database error, the inner one is empty when
// no case was handed out. Both must hold, or the counts that follow would be off.
void take_case(TrainerRig& rig, std::string_view mode) {
  const auto taken = rig.state->db->step([&](db::Connection& conn) { return db::take_random_case(conn, mode); });
  ASSERT_TRUE(taken && *taken);
}

TEST(PackCommands, CountsPerModeThroughClearAndReset) {
  TrainerRig rig(now0, now0 - 30 * types::day_ms);
  const auto empty = bt_pack_status(*rig.state);
  ASSERT_TRUE(empty) << empty.error();
  // Before any download: no progress, and an empty table counts zeros, not nulls.
  const auto reply = boost::json::parse(empty->to_json());
  // Both sides are parsed, so spacing and the order of keys do not matter.
  EXPECT_EQ(reply.at("progress"), boost::json::parse(R"({"running":false,"majors":{"target":0,"downloaded":0},)"
                                                     R"("shitcoins":{"target":0,"downloaded":0},"failures":0,)"
                                                     R"("last_error":null})"));
  EXPECT_EQ(reply.at("majors"), boost::json::parse(R"({"total":0,"unused":0})"));
  EXPECT_EQ(reply.at("shitcoins"), boost::json::parse(R"({"total":0,"unused":0})"));

  add_cases(rig, "majors", 3);
  add_cases(rig, "shitcoins", 2);
  // These rows show whether a command works on the whole table or just on the two modes that the
  // status reports.
  add_cases(rig, "legacy", 4);  // a mode neither count reads
  take_case(rig, "majors");
  take_case(rig, "shitcoins");
  take_case(rig, "legacy");
  const auto counted = bt_pack_status(*rig.state);
  ASSERT_TRUE(counted);
  // The pair is total and unused: three cases were added and one taken, which leaves {3, 2}.
  EXPECT_EQ(counted->majors, (db::CaseCount{3, 2}));
  EXPECT_EQ(counted->shitcoins, (db::CaseCount{2, 1}));

  const auto reset = bt_pack_reset_used(*rig.state);
  ASSERT_TRUE(reset);
  // A reset makes taken cases unused again and keeps the totals.
  EXPECT_EQ(reset->majors, (db::CaseCount{3, 3}));
  EXPECT_EQ(reset->shitcoins, (db::CaseCount{2, 2}));
  const auto legacy = rig.state->db->step([](db::Connection& conn) { return db::case_counts(conn, "legacy"); });
  // The taken legacy case is free again as well, so the reset is not limited to the reported
  // modes.
  EXPECT_EQ(legacy, (db::CaseCount{4, 4}));

  const auto cleared = bt_pack_clear(*rig.state);
  ASSERT_TRUE(cleared);
  EXPECT_EQ(cleared->majors, (db::CaseCount{0, 0}));
  EXPECT_EQ(cleared->shitcoins, (db::CaseCount{0, 0}));
  // Counts the table directly, because legacy rows left behind by the clear would not show in the
  // status.
  const auto rows = rig.state->db->step(
      [](db::Connection& conn) { return conn.db().execAndGet("SELECT COUNT(*) FROM cases").getInt64(); });
  EXPECT_EQ(rows, 0);
}

// A failed delete or update answers the database's text and no status.
TEST(PackCommands, DatabaseFailuresAnswerTheirText) {
  TrainerRig rig(now0, now0 - 30 * types::day_ms);
  // The triggers below fire once per affected row. On an empty table both statements would succeed
  // and the test would prove nothing.
  add_cases(rig, "majors", 1);
  rig.state->db->step([](db::Connection& conn) {
    // RAISE(ABORT) makes the statement fail with the given text. A temporary trigger exists on
    // this connection alone and is not written to the database file.
    conn.db().exec("CREATE TEMP TRIGGER no_delete BEFORE DELETE ON main.cases BEGIN SELECT RAISE(ABORT, 'kept'); END");
    conn.db().exec("CREATE TEMP TRIGGER no_update BEFORE UPDATE ON main.cases BEGIN SELECT RAISE(ABORT, 'held'); END");
  });
  const auto cleared = bt_pack_clear(*rig.state);
  ASSERT_FALSE(cleared);
  EXPECT_EQ(cleared.error(), "kept");
  const auto reset = bt_pack_reset_used(*rig.state);
  ASSERT_FALSE(reset);
  // The one case was never taken, yet the update is expected to be stopped, so the reset has to
  // touch unused rows too.
  EXPECT_EQ(reset.error(), "held");
}

TEST(PackCommands, DatabaseBytesAddTheWriteAheadLog) {
  kestrune::testing::TempDir dir;
  const auto db_path = dir / "replay.sqlite";
  // The stream is a temporary that closes at the end of the statement, so all bytes are in the
  // file before its size is asked for. The content is no database; just the sizes count.
  const auto write = [](const std::filesystem::path& file, std::size_t bytes) {
    std::ofstream(file, std::ios::binary) << std::string(bytes, 'x');
  };
  // With neither file present the size is 0 and not an error.
  EXPECT_EQ(replay_db_bytes(db_path), 0U);
  write(db_path, 4096);
  EXPECT_EQ(replay_db_bytes(db_path), 4096U);
  write(dir / "replay.sqlite-wal", 1000);
  // 4096 for the database and 1000 for its log.
  EXPECT_EQ(replay_db_bytes(db_path), 5096U);
  // A write-ahead log without its database still counts.
  std::filesystem::remove(db_path);
  EXPECT_EQ(replay_db_bytes(db_path), 1000U);

  TrainerRig rig(now0, now0 - 30 * types::day_ms);
  const auto status = bt_pack_status(*rig.state);
  ASSERT_TRUE(status);
  // Nothing is written between the two measurements, so they have to agree.
  EXPECT_EQ(status->db_bytes, replay_db_bytes(rig.state->db_path));
  EXPECT_GT(status->db_bytes, 0U);
}

TEST(PackCommands, OfflineFollowsTheSwitchAtOnce) {
  TrainerRig rig(now0, now0 - 30 * types::day_ms);
  // Kept for its destructor, which switches offline mode off even if an assertion ends the test
  // early. Its constructor switches it on, so the next line turns it off again to start online.
  const OfflineScope restores_online;
  set_offline(false);
  ASSERT_TRUE(bt_set_offline(*rig.state, true));
  // The rig stays the same between the calls, so the status has to read the switch each time and
  // not keep an earlier value.
  EXPECT_TRUE(bt_pack_status(*rig.state)->offline);
  ASSERT_TRUE(bt_set_offline(*rig.state, false));
  EXPECT_FALSE(bt_pack_status(*rig.state)->offline);
}

}  // namespace pack_commands_test
}  // namespace kestrune::bt::testing
