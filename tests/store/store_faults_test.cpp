// The store under failing file operations, SQLite's fault-test way: the Nth call of the file system fails, for
// every N until the work gets through untouched. After each run the file opens and is whole, a batch of trades
// is stored whole or not at all, every lost trade is counted in the log, and a migration is done or not begun.
#include <sqlite3.h>

#include <regex>
#include <string>
#include <vector>

#include "store/trade_writer.hpp"
#include "store_fixture.hpp"
#include "support/faulty_vfs.hpp"
#include "support/log_capture.hpp"

namespace kestrune::store::testing {
namespace {

using kestrune::testing::FileFault;

struct FaultKind {
  const char* name;
  int error;
  bool persistent;
};

const FaultKind fault_kinds[] = {
    {"one write fails", SQLITE_IOERR_WRITE, false},
    {"one read fails", SQLITE_IOERR_READ, false},
    {"the disk is full from then on", SQLITE_FULL, true},
};

// A run stops once the fault's call number lies past every call the work made.
constexpr std::uint64_t max_fail_at = 2000;

std::int64_t lost_in_log(const std::vector<std::string>& lines) {
  static const std::regex lost(R"(trade writer: (\d+) trades lost: )");
  std::int64_t total = 0;
  for (const auto& line : lines) {
    std::smatch match;
    if (std::regex_search(line, match, lost)) {
      total += std::stoll(match[1].str());
    }
  }
  return total;
}

class StoreFaults : public StoreTest {
protected:
  void SetUp() override { kestrune::testing::install_faulty_vfs(); }
  void TearDown() override { kestrune::testing::disarm_file_fault(); }

  // The file opens again and SQLite finds it whole.
  void expect_whole_file() {
    auto reopened = open_store(db_path(), fast_options());
    ASSERT_TRUE(reopened.has_value()) << reopened.error();
    auto db = raw_connection(db_path());
    SQLite::Statement check(db, "PRAGMA integrity_check");
    ASSERT_TRUE(check.executeStep());
    EXPECT_EQ(check.getColumn(0).getString(), "ok");
  }
};

// A batch across several multi-row chunks and a single-row tail, every trade big, so both tables take it.
TEST_F(StoreFaults, ABatchIsStoredWholeOrCountedLostWhole) {
  const auto rows = static_cast<std::int64_t>(2 * insert_chunk_rows + 7);
  std::vector<types::Trade> batch;
  std::vector<std::int64_t> all_ids;
  for (std::int64_t id = 0; id < rows; ++id) {
    batch.push_back(make_trade(id, 100, 600));
    all_ids.push_back(id);
  }
  for (const auto& kind : fault_kinds) {
    bool got_through = false;
    for (std::uint64_t fail_at = 1; fail_at <= max_fail_at && !got_through; ++fail_at) {
      SCOPED_TRACE(fmt::format("{}, call {}", kind.name, fail_at));
      auto writer = start_writer();
      ASSERT_NE(writer, nullptr);

      kestrune::testing::LogCapture log;
      kestrune::testing::arm_file_fault(FileFault{.fail_at = fail_at, .error = kind.error, .persistent = kind.persistent});
      writer->queue(batch);
      writer->flush();
      writer.reset();  // closing checkpoints the log into the file: under the fault too
      kestrune::testing::disarm_file_fault();
      got_through = !kestrune::testing::file_fault_hit();

      // Read before the store opens again: a new file's first opens refill the big-trades table on a thread.
      const auto kept = stored_ids(db_path(), "trades");
      EXPECT_TRUE(kept.empty() || kept == all_ids) << kept.size() << " of " << rows << " kept";
      EXPECT_EQ(stored_ids(db_path(), "bigtrades"), kept);
      EXPECT_EQ(lost_in_log(log.lines()), rows - static_cast<std::int64_t>(kept.size()));
      if (got_through) {
        EXPECT_EQ(kept, all_ids);
      }
      expect_whole_file();
    }
    EXPECT_TRUE(got_through) << kind.name << ": the batch never got through";
  }
}

// A file from an older build: candles without taker-buy volume and of another version, no big-trades table
// yet, open interest off the grid. Every run either migrates it wholly or leaves it as it was, and the open after
// a failed one brings it to the same end as a clean one.
TEST_F(StoreFaults, AMigrationIsDoneWhollyOrNotBegun) {
  const auto old_file = dir_.path() / "old.db";
  {
    auto db = raw_connection(old_file);
    db.exec(
        "CREATE TABLE trades(ts INTEGER NOT NULL, src INTEGER NOT NULL, sym TEXT NOT NULL, px REAL, sz REAL, "
        "side INTEGER, id INTEGER);"
        "CREATE TABLE candles(sym TEXT NOT NULL, ivl TEXT NOT NULL, t INTEGER NOT NULL, o REAL, h REAL, l REAL, "
        "c REAL, v REAL, PRIMARY KEY(sym, ivl, t));"
        "CREATE TABLE oi(ts INTEGER NOT NULL, ex INTEGER NOT NULL, sym TEXT NOT NULL, usd REAL, base REAL, "
        "PRIMARY KEY(sym, ex, ts));"
        "CREATE TABLE kv(k TEXT PRIMARY KEY, v TEXT NOT NULL);"
        "INSERT INTO kv VALUES('schema_v','1'), ('settings','{}');"
        "INSERT INTO candles VALUES('BTCUSDT','1m',0,1,2,0,1,5);"
        "INSERT INTO oi VALUES(300000,0,'BTCUSDT',10,1), (300001,0,'BTCUSDT',10,1);");
    SQLite::Statement insert(db, "INSERT INTO trades VALUES(?,0,'BTCUSDT',100,600,1,?)");
    for (int id = 0; id < 300; ++id) {
      insert.bind(1, id);
      insert.bind(2, id);
      insert.exec();
      insert.reset();
    }
  }
  struct Check {
    const char* query;
    std::int64_t migrated;
    std::int64_t untouched;
  };
  const Check checks[] = {
      {"SELECT COUNT(*) FROM kv WHERE k='schema_v' AND v='2'", 1, 0},
      {"SELECT COUNT(*) FROM candles", 0, 1},
      {"SELECT COUNT(*) FROM pragma_table_info('candles') WHERE name='tb'", 1, 0},
      {"SELECT COUNT(*) FROM oi", 1, 2},
      {"SELECT COUNT(*) FROM trades", 300, 300},
      {"SELECT COUNT(*) FROM kv WHERE k='settings'", 1, 1},
  };
  const auto expect_state = [&](bool migrated) {
    for (const auto& check : checks) {
      EXPECT_EQ(count(check.query), migrated ? check.migrated : check.untouched) << check.query;
    }
  };
  for (const auto& kind : fault_kinds) {
    bool got_through = false;
    for (std::uint64_t fail_at = 1; fail_at <= max_fail_at && !got_through; ++fail_at) {
      SCOPED_TRACE(fmt::format("{}, call {}", kind.name, fail_at));
      std::filesystem::remove(db_path());
      std::filesystem::remove(db_path().string() + "-wal");
      std::filesystem::remove(db_path().string() + "-shm");
      std::filesystem::copy_file(old_file, db_path());
      kestrune::testing::arm_file_fault(FileFault{.fail_at = fail_at, .error = kind.error, .persistent = kind.persistent});
      {
        auto opened = open_store(db_path(), fast_options());  // closed here, under the fault, its threads too
      }
      kestrune::testing::disarm_file_fault();
      got_through = !kestrune::testing::file_fault_hit();

      expect_state(/*migrated=*/count(checks[0].query) == 1);
      expect_whole_file();
      expect_state(/*migrated=*/true);
    }
    EXPECT_TRUE(got_through) << kind.name << ": the open never got through";
  }
}

// A key-value write answers how it went: taken, the new value reads back; refused, the answer is the store's text
// and the old value stays, also after the file is opened again.
TEST_F(StoreFaults, AKeyValueWriteThatFailsSaysSoAndKeepsTheOldValue) {
  for (const auto& kind : fault_kinds) {
    bool got_through = false;
    for (std::uint64_t fail_at = 1; fail_at <= max_fail_at && !got_through; ++fail_at) {
      SCOPED_TRACE(fmt::format("{}, call {}", kind.name, fail_at));
      std::string kept;
      {
        auto store = open();
        ASSERT_TRUE(store->kv_set("settings", "old"));
        kestrune::testing::arm_file_fault(
            FileFault{.fail_at = fail_at, .error = kind.error, .persistent = kind.persistent});
        const auto written = store->kv_set("settings", "new");
        kestrune::testing::disarm_file_fault();
        got_through = !kestrune::testing::file_fault_hit();
        if (!written) {
          EXPECT_TRUE(written.error().starts_with("market store: cannot write \"settings\": ")) << written.error();
        }
        kept = written ? "new" : "old";
        EXPECT_EQ(store->kv_get("settings"), kept);
        if (got_through) {
          EXPECT_TRUE(written.has_value());
        }
      }
      auto reopened = open();
      ASSERT_NE(reopened, nullptr);
      EXPECT_EQ(reopened->kv_get("settings"), kept);
    }
    EXPECT_TRUE(got_through) << kind.name << ": the write never got through";
  }
}

// A batch the full disk did not take is a state of the writer, counted with the reason and its start, until a
// batch is stored again; the count stays.
TEST_F(StoreFaults, ALostBatchIsTheWritersStateUntilABatchIsStoredAgain) {
  auto writer = start_writer();
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(writer->loss(), WriterLoss{});
  std::vector<types::Trade> batch;
  for (std::int64_t id = 0; id < 50; ++id) {
    batch.push_back(make_trade(id, 100, 1));
  }
  kestrune::testing::arm_file_fault(FileFault{.fail_at = 1, .error = SQLITE_FULL, .persistent = true});
  writer->queue(batch);
  writer->flush();
  kestrune::testing::disarm_file_fault();
  const auto lost = writer->loss();
  EXPECT_EQ(lost.trades_lost, 50U);
  EXPECT_TRUE(lost.losing());
  EXPECT_EQ(lost.reason, "a batch of 50 trades was not stored: database or disk is full");
  writer->queue(std::vector{make_trade(99, 100, 1)});
  writer->flush();
  EXPECT_EQ(writer->loss(), (WriterLoss{.trades_lost = 50}));
}

}  // namespace
}  // namespace kestrune::store::testing
