#include "bt/db/migrate.hpp"

#include <SQLiteCpp/Database.h>

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bt/db/connection.hpp"
#include "support/temp_dir.hpp"

namespace kestrune::bt::db {
namespace {

const std::set<std::string> all_tables = {"candle_coverage", "candles_1d", "candles_1m", "candles_tf", "cases",
                                          "cg_cache", "funding_history", "futures_data", "price_1m", "sessions",
                                          "settings", "snapshot_ranges", "snapshots", "trades"};

// Leaves out the names SQLite reserves for itself, such as sqlite_sequence and the automatic
// indexes behind UNIQUE and PRIMARY KEY, so the expected sets hold just the names the steps give.
std::set<std::string> names_of(SQLite::Database& db, const char* type) {
  SQLite::Statement query(db, "SELECT name FROM sqlite_master WHERE type=?1 AND name NOT LIKE 'sqlite_%'");
  query.bind(1, type);
  std::set<std::string> names;
  while (query.executeStep()) {
    names.insert(query.getColumn(0).getString());
  }
  return names;
}

// user_version is an integer in the header of the database file; SQLite starts it at 0 and leaves
// its meaning to the program.
std::int64_t version_of(SQLite::Database& db) { return db.execAndGet("PRAGMA user_version").getInt64(); }

bool has_column(SQLite::Database& db, const std::string& table, const std::string& column) {
  return db.execAndGet("SELECT COUNT(*) FROM pragma_table_info('" + table + "') WHERE name='" + column + "'")
             .getInt64() == 1;
}

TEST(ReplayMigration, BringsEachStartingFileToItsVersion) {
  struct Case {
    const char* name;
    const char* before;  // run on the file before it is opened
    // Empty means that open must succeed; otherwise it must fail with exactly this text.
    std::optional<std::string> error;
    std::int64_t version;
    std::set<std::string> tables;
  };
  // In the last case the step that creates candles_1m meets a table of that name. The open fails,
  // the version stays 0 and the foreign table is the only one left, so a failed migration may
  // leave no half-made tables behind.
  const Case cases[] = {
      {"a new file", "", std::nullopt, 9, all_tables},
      {"a negative version runs every step", "PRAGMA user_version = -1", std::nullopt, 9, all_tables},
      // Only steps 5 to 9 run: step 9 needs the sessions table that step 3 made, and nothing of steps 1 to 4
      // is created again.
      {"a version 4 file",
       "CREATE TABLE sessions (id INTEGER PRIMARY KEY); PRAGMA user_version = 4",
       std::nullopt,
       9,
       {"candles_tf", "cases", "sessions", "snapshot_ranges", "snapshots"}},
      {"a newer file is left alone", "PRAGMA user_version = 10", std::nullopt, 10, {}},
      {"a version 0 file holding a foreign table",
       "CREATE TABLE candles_1m (x INTEGER)",
       "table candles_1m already exists",
       0,
       {"candles_1m"}},
  };
  for (const auto& c : cases) {
    kestrune::testing::TempDir dir;
    const auto path = dir / "replay.sqlite";
    {
      // The block closes this connection before open is called, so it holds no lock on the file.
      SQLite::Database raw(path.native(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
      raw.exec(c.before);
    }
    auto opened = open(path);
    if (c.error) {
      ASSERT_FALSE(opened) << c.name;
      EXPECT_EQ(opened.error(), *c.error) << c.name;
    } else {
      ASSERT_TRUE(opened) << c.name << ": " << opened.error();
    }
    // A separate connection sees committed work only, so the version and tables checked below are
    // what other programs would find.
    SQLite::Database check(path.native(), SQLite::OPEN_READONLY);
    EXPECT_EQ(version_of(check), c.version) << c.name;
    EXPECT_EQ(names_of(check, "table"), c.tables) << c.name;
  }
}

TEST(ReplayMigration, ANewFileHasTheLaterColumnsAndIndexes) {
  // dir is declared before opened and so destroyed after it: the connection closes first.
  kestrune::testing::TempDir dir;
  auto opened = open(dir / "replay.sqlite");
  ASSERT_TRUE(opened) << opened.error();
  auto& db = opened->db();
  EXPECT_TRUE(has_column(db, "candles_tf", "origin"));
  EXPECT_TRUE(has_column(db, "sessions", "context_json"));
  EXPECT_EQ(names_of(db, "index"), (std::set<std::string>{"cases_mode", "snapshots_ts"}));
  // WAL mode is stored in the file, but synchronous and foreign_keys belong to a connection, so
  // they have to be asked of the one that open returned.
  EXPECT_EQ(db.execAndGet("PRAGMA journal_mode").getString(), "wal");
  EXPECT_EQ(db.execAndGet("PRAGMA synchronous").getInt(), 1);  // NORMAL
  EXPECT_EQ(db.execAndGet("PRAGMA foreign_keys").getInt(), 1);
  // A bar written before the origin column existed, or without it, reads as folded.
  db.exec("INSERT INTO candles_tf(symbol,source,tf,open_time,o,h,l,c,volume,quote_volume,taker_buy_base,"
          "taker_buy_quote,trades) VALUES ('S','binance',300000,0,1,1,1,1,0,0,0,0,0)");
  // The insert names no origin, so the 0 comes from the column's default.
  EXPECT_EQ(db.execAndGet("SELECT origin FROM candles_tf").getInt(), 0);
}

TEST(ReplayMigration, ASecondConnectionRunsNoStep) {
  kestrune::testing::TempDir dir;
  auto first = open(dir / "replay.sqlite");
  ASSERT_TRUE(first) << first.error();
  // This row is a marker: had the second open made the settings table anew, it would be gone. The
  // first connection stays open meanwhile.
  first->db().exec("INSERT INTO settings(key,value) VALUES ('k','1')");
  // Any step run again would fail on its tables, which exist.
  auto second = open(dir / "replay.sqlite");
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(version_of(second->db()), 9);
  EXPECT_EQ(second->db().execAndGet("SELECT value FROM settings WHERE key='k'").getString(), "1");
}

// Two programs sharing a data folder open the new file at once: one makes the steps, the other finds them made.
TEST(ReplayMigration, ConnectionsOpeningANewFileAtOnceAllSucceed) {
  kestrune::testing::TempDir dir;
  const auto path = dir / "replay.sqlite";
  constexpr int openers = 4;
  // Sized before the threads start, so each one writes its own slot and no lock is needed. An
  // empty string means that the open succeeded.
  std::vector<std::string> errors(openers);
  std::vector<std::thread> threads;
  for (int i = 0; i < openers; ++i) {
    // i is captured by value because the loop goes on changing it; the names captured by reference
    // outlive the joins below.
    threads.emplace_back([&, i] {
      if (auto opened = open(path); !opened) {
        errors[static_cast<std::size_t>(i)] = opened.error();
      }
    });
  }
  // All threads must be joined before errors is read, and destroying a thread that is still
  // joinable would end the process.
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(errors, std::vector<std::string>(openers));
  SQLite::Database check(path.native(), SQLite::OPEN_READONLY);
  EXPECT_EQ(version_of(check), 9);
  EXPECT_EQ(names_of(check, "table"), all_tables);
}

TEST(ReplayMigration, AFolderIsNoDatabase) {
  kestrune::testing::TempDir dir;
  // SQLite cannot open a folder as a database file. The failure has to come back as an error
  // value, since an exception would fail the test.
  auto opened = open(dir.path());
  ASSERT_FALSE(opened);
  EXPECT_FALSE(opened.error().empty());
}

}  // namespace
}  // namespace kestrune::bt::db
