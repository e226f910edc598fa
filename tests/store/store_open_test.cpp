/*
 * Opens a store on files in different states (new, older format, current version with a column
 * lacking, not usable) and checks what open_store leaves in the file or reports. Rows are planted
 * and read back over the fixture's raw connection, so the file itself is examined and not just the
 * store's answers. An old file has to be prepared before open() runs, since opening is what
 * converts it. The big-trades rebuild may still be running when open() returns, so its mark is
 * waited for before its result is counted.
 */
#include <fstream>

#include "store/store.hpp"
#include "store_fixture.hpp"

namespace kestrune::store::testing {
namespace {

// Each call opens a new raw connection, so a poll sees whatever the store's threads have committed
// by then. A missing key gives nullopt. The kv table must exist already: SQLiteCpp throws when the
// statement is prepared against a missing table.
std::optional<std::string> stored_kv(const std::filesystem::path& path, const std::string& key) {
  auto db = raw_connection(path);
  SQLite::Statement query(db, "SELECT v FROM kv WHERE k=?");
  query.bind(1, key);
  if (!query.executeStep()) {
    return std::nullopt;
  }
  return query.getColumn(0).getString();
}

using OpenTest = StoreTest;

TEST_F(OpenTest, FreshFileHasEveryTableAndIndexAndVersions) {
  auto store = open();
  ASSERT_TRUE(store);
  for (const char* name :
       {"trades", "bigtrades", "oi", "funding", "positioning", "candles", "candle_ranges", "candle_meta", "liqs", "kv",
        "feed", "trades_sym_ts", "trades_ts", "bigtrades_sym_ts", "liqs_sym_ts", "feed_kind_ts", "feed_kind_sym"}) {
    SCOPED_TRACE(name);
    // sqlite_master lists tables and indexes alike, so one query serves both kinds of name.
    EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM sqlite_master WHERE name='{}'", name)), 1);
  }
  // Read without waiting: this version must be in place when open() returns, while bigtrades_v
  // comes later from the background rebuild.
  EXPECT_EQ(stored_kv(db_path(), "schema_v"), "2");
  // The rebuild over an empty trades table still marks the table as rebuilt.
  EXPECT_TRUE(wait_until([&] { return stored_kv(db_path(), "bigtrades_v") == "1"; }));
  EXPECT_EQ(store->kv_get("bigtrades_v"), "1");
  auto db = raw_connection(db_path());
  SQLite::Statement mode(db, "PRAGMA journal_mode");
  mode.executeStep();
  EXPECT_EQ(mode.getColumn(0).getString(), "wal");
}

// The store holds the remote access code: other users of the machine must not read it.
TEST_F(OpenTest, NewFileIsPrivateToItsOwner) {
  // Held open through the checks, because SQLite normally deletes the -wal file when the last
  // connection closes.
  auto store = open();
  ASSERT_TRUE(store);
  using std::filesystem::perms;
  // The mask keeps just the nine permission bits, and the rest must be exactly 0600: an extra bit
  // fails the test as much as a missing one.
  EXPECT_EQ(std::filesystem::status(db_path()).permissions() & perms::all, perms::owner_read | perms::owner_write);
  std::filesystem::path wal = db_path();
  wal += "-wal";
  // Recently written pages sit in the -wal file, so it needs the same mode as the database. It
  // need not exist at this moment, hence the condition.
  if (std::filesystem::exists(wal)) {
    EXPECT_EQ(std::filesystem::status(wal).permissions() & perms::all, perms::owner_read | perms::owner_write);
  }
}

// A file from before taker-buy volume, big trades and the current candle format.
TEST_F(OpenTest, OldFormatFileIsMigrated) {
  // The raw connection creates the file, so the store finds these tables in place. The trades are
  // worth 100*500 = 50000, 100*499.99 = 49999 and 2000*30 = 60000, which puts id 1 exactly on the
  // big-trade line and id 2 just below it.
  exec(
      "CREATE TABLE trades(ts INTEGER NOT NULL, src INTEGER NOT NULL, sym TEXT NOT NULL, px REAL, sz REAL, "
      "side INTEGER, id INTEGER);"
      "INSERT INTO trades VALUES(1000,0,'BTCUSDT',100,500,1,1),(2000,0,'BTCUSDT',100,499.99,0,2),"
      "(3000,3,'ETHUSDT',2000,30,1,3);"
      "CREATE TABLE candles(sym TEXT NOT NULL, ivl TEXT NOT NULL, t INTEGER NOT NULL, o REAL, h REAL, l REAL, "
      "c REAL, v REAL, PRIMARY KEY(sym, ivl, t));"
      "INSERT INTO candles VALUES('binance:BTCUSDT','1m',0,1,2,0.5,1.5,10);"
      "CREATE TABLE candle_ranges(sym TEXT NOT NULL, ivl TEXT NOT NULL, a INTEGER NOT NULL, b INTEGER NOT NULL);"
      "INSERT INTO candle_ranges VALUES('binance:BTCUSDT','1m',0,60000);"
      "CREATE TABLE oi(ts INTEGER NOT NULL, ex INTEGER NOT NULL, sym TEXT NOT NULL, usd REAL, base REAL, "
      "PRIMARY KEY(sym, ex, ts));"
      "INSERT INTO oi VALUES(300000,0,'BTCUSDT',10,1),(300001,0,'BTCUSDT',10,1),(300001,1,'BTCUSDT',10,1),"
      "(600000,1,'BTCUSDT',0,1),(900000,2,'BTCUSDT',10,-1);"
      "CREATE TABLE kv(k TEXT PRIMARY KEY, v TEXT NOT NULL);"
      "INSERT INTO kv VALUES('schema_v','1'),('settings','{}');");
  auto store = open();
  ASSERT_TRUE(store);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pragma_table_info('candles') WHERE name='tb'"), 1);
  // Neither count can be negative, so a sum of 0 means both tables are empty. They must be cleared
  // together: a range without its candles would claim data that is gone.
  EXPECT_EQ(count("SELECT COUNT(*) FROM candles") + count("SELECT COUNT(*) FROM candle_ranges"), 0);
  EXPECT_EQ(stored_kv(db_path(), "schema_v"), "2");
  EXPECT_EQ(stored_kv(db_path(), "settings"), "{}");
  // Only the off-grid Binance point and the empty points go.
  EXPECT_EQ(count("SELECT COUNT(*) FROM oi"), 2);
  // 300001 is one past a multiple of 300000. The row of ex 0 at that time goes and this one of ex
  // 1 stays, together with ex 0 at 300000. The other two fall out for usd 0 and base -1.
  EXPECT_EQ(count("SELECT COUNT(*) FROM oi WHERE ts=300001 AND ex=1"), 1);
  // Counting before the mark appears could find the table still unfilled.
  EXPECT_TRUE(wait_until([&] { return stored_kv(db_path(), "bigtrades_v") == "1"; }));
  EXPECT_EQ(count("SELECT COUNT(*) FROM bigtrades"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bigtrades WHERE id=2"), 0);
  // Big trades are copied, not moved: the source table keeps its three rows.
  EXPECT_EQ(count("SELECT COUNT(*) FROM trades"), 3);
}

// With the candle format current, the added column must keep the stored candles, reading 0.
TEST_F(OpenTest, CandlesWithoutTakerBuyKeepTheirRowsWhenVersionIsCurrent) {
  // The version already reads 2 but tb is lacking, so the column has to be noticed by itself.
  // Going by the version alone would leave the table without it.
  exec(
      "CREATE TABLE candles(sym TEXT NOT NULL, ivl TEXT NOT NULL, t INTEGER NOT NULL, o REAL, h REAL, l REAL, "
      "c REAL, v REAL, PRIMARY KEY(sym, ivl, t));"
      "INSERT INTO candles VALUES('binance:BTCUSDT','1m',0,1,2,0.5,1.5,10);"
      "CREATE TABLE kv(k TEXT PRIMARY KEY, v TEXT NOT NULL);"
      "INSERT INTO kv VALUES('schema_v','2'),('bigtrades_v','0');");
  auto store = open();
  ASSERT_TRUE(store);
  const auto candles = store->load_candles("binance:BTCUSDT", "1m", 0, 60000);
  ASSERT_EQ(candles.size(), 1U);
  EXPECT_EQ(candles[0].tb, 0.0);
  EXPECT_EQ(candles[0].v, 10.0);
  // "bigtrades_v" present with any value: the table is left as it is.
  EXPECT_EQ(stored_kv(db_path(), "bigtrades_v"), "0");
}

TEST_F(OpenTest, CandleVersionOtherThanTwoClearsOnlyCandleTables) {
  // "22" starts with the right digit, so a comparison of the first character alone would wrongly
  // accept it. All passes share one file.
  for (const char* version : {"1", "22", ""}) {
    SCOPED_TRACE(version);
    {
      // The inner scope closes this store, so the next open starts from the file with the version
      // just written.
      auto store = open();
      ASSERT_TRUE(store);
      store->save_candles("binance:BTCUSDT", "1m", std::vector<types::LiveCandle>{{.t = 0, .o = 1}});
      store->add_candle_range("binance:BTCUSDT", "1m", 0, 60000);
      store->set_listing_start("binance:BTCUSDT", "1m", 5);
      store->kv_set("schema_v", version);
      store->kv_set("watchlist", "[\"BTCUSDT\"]");
    }
    auto store = open();
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->load_candles("binance:BTCUSDT", "1m", 0, 60000).empty());
    EXPECT_FALSE(store->has_candle_range("binance:BTCUSDT", "1m", 0, 60000));
    EXPECT_EQ(store->listing_start("binance:BTCUSDT", "1m"), std::nullopt);
    // The clear also puts the version back to 2, so a later open keeps the candles stored from now
    // on.
    EXPECT_EQ(store->kv_get("schema_v"), "2");
    // The version lives in the same table as the user's settings, so that table must not be
    // cleared along with the candles.
    EXPECT_EQ(store->kv_get("watchlist"), "[\"BTCUSDT\"]");
  }
}

TEST_F(OpenTest, UnusableFilesAreErrors) {
  struct Case {
    const char* name;
    std::filesystem::path path;
    std::string want;
  };
  // Filled with bytes that are no SQLite header. An empty file would not do, since SQLite takes
  // one as a new database.
  const auto garbage = dir_ / "garbage.db";
  {
    std::ofstream out(garbage, std::ios::binary);
    out << std::string(8192, 'x');
  }
  // The explicit length 11 carries the NUL into the path; built from a plain C string it would end
  // at "bad". SQLite takes its file name as a C string too, so without a check beforehand a file
  // called "bad" would be opened.
  const Case cases[] = {
      {"not a database", garbage, "file is not a database"},
      {"missing folder", dir_ / "no" / "such" / "tallowmere.db", "unable to open database file"},
      {"folder itself", dir_.path(), "unable to open database file"},
      {"nul in path", std::filesystem::path(std::string("bad\0name.db", 11)), "database path contains a NUL character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = open_store(c.path, fast_options());
    ASSERT_FALSE(store.has_value());
    EXPECT_EQ(store.error(), c.want);
  }
}

// A file opened by name: text that looks like a URI is a plain file name.
TEST_F(OpenTest, PathIsNotReadAsUri) {
  const auto uri_like = dir_ / "file:x.db?mode=memory";
  auto store = open_store(uri_like, fast_options());
  ASSERT_TRUE(store.has_value()) << store.error();
  // The question mark and what follows must be part of the name on disk. In a SQLite URI,
  // mode=memory asks for a database with no file at all.
  EXPECT_TRUE(std::filesystem::exists(uri_like));
}

}  // namespace
}  // namespace kestrune::store::testing
