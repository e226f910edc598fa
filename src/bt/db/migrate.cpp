/*
 * Brings a SQLite file up to the current schema by running numbered SQL scripts, one transaction
 * for each. migrate reads the file's version, runs the script at that index and loops; the script
 * itself raises the version, and that is what moves the loop forward. An error undoes the step in
 * progress and ends the run, while steps committed earlier stay, so a later call resumes where
 * this one stopped.
 */
#include "bt/db/migrate.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <array>

namespace kestrune::bt::db {
namespace {

// Step n raises the file to version n; each script ends with its own version, and runs in one transaction, so a
// step's tables and its version become visible together.
constexpr std::array<const char*, schema_version> migration_steps = {
    R"(
CREATE TABLE candles_1m (symbol TEXT NOT NULL, source TEXT NOT NULL, open_time INTEGER NOT NULL, o REAL NOT NULL,
  h REAL NOT NULL, l REAL NOT NULL, c REAL NOT NULL, volume REAL NOT NULL, quote_volume REAL NOT NULL,
  taker_buy_base REAL NOT NULL, taker_buy_quote REAL NOT NULL, trades INTEGER NOT NULL,
  PRIMARY KEY (symbol, source, open_time)) WITHOUT ROWID;
CREATE TABLE candle_coverage (symbol TEXT NOT NULL, source TEXT NOT NULL, start_ms INTEGER NOT NULL,
  end_ms INTEGER NOT NULL, PRIMARY KEY (symbol, source, start_ms)) WITHOUT ROWID;
CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
PRAGMA user_version = 1;
)",
    R"(
CREATE TABLE funding_history (symbol TEXT NOT NULL, funding_time INTEGER NOT NULL, rate REAL NOT NULL,
  PRIMARY KEY (symbol, funding_time)) WITHOUT ROWID;
PRAGMA user_version = 2;
)",
    R"(
CREATE TABLE sessions (id INTEGER PRIMARY KEY AUTOINCREMENT, created_ms INTEGER NOT NULL, mode TEXT NOT NULL,
  symbol TEXT NOT NULL, source TEXT NOT NULL, start_ms INTEGER NOT NULL, plan_cursor_ms INTEGER,
  plan_tf TEXT NOT NULL, blind INTEGER NOT NULL, price_scale REAL NOT NULL, time_offset_s INTEGER NOT NULL,
  decision TEXT NOT NULL, decision_bars INTEGER NOT NULL, no_trade_json TEXT);
CREATE TABLE trades (id INTEGER PRIMARY KEY AUTOINCREMENT, session_id INTEGER NOT NULL REFERENCES sessions(id),
  created_ms INTEGER NOT NULL, mode TEXT NOT NULL, symbol TEXT NOT NULL, side TEXT NOT NULL, tf TEXT NOT NULL,
  tag TEXT NOT NULL, note TEXT NOT NULL, plan_json TEXT NOT NULL, entry1_filled INTEGER NOT NULL,
  entry2_planned INTEGER NOT NULL, entry2_filled INTEGER NOT NULL, tp1_planned INTEGER NOT NULL,
  tp1_hit INTEGER NOT NULL, tp2_planned INTEGER NOT NULL, tp2_hit INTEGER NOT NULL, tp3_planned INTEGER NOT NULL,
  tp3_hit INTEGER NOT NULL, net_r REAL NOT NULL, net_usd REAL NOT NULL, pct_account REAL NOT NULL,
  gross_usd REAL NOT NULL, fees_usd REAL NOT NULL, funding_usd REAL NOT NULL, mfe_r REAL, mae_r REAL,
  close_reason TEXT NOT NULL, closed_ms INTEGER, stopped INTEGER NOT NULL, sl_then_tp1 INTEGER NOT NULL,
  r_without_entry2 REAL, decision_bars INTEGER NOT NULL, events_json TEXT NOT NULL);
PRAGMA user_version = 3;
)",
    R"(
CREATE TABLE candles_1d (symbol TEXT NOT NULL, source TEXT NOT NULL, open_time INTEGER NOT NULL, h REAL NOT NULL,
  l REAL NOT NULL, c REAL NOT NULL, qv REAL NOT NULL, PRIMARY KEY (symbol, source, open_time)) WITHOUT ROWID;
CREATE TABLE futures_data (symbol TEXT NOT NULL, kind TEXT NOT NULL, ts INTEGER NOT NULL, v1 REAL NOT NULL,
  v2 REAL, PRIMARY KEY (symbol, kind, ts)) WITHOUT ROWID;
CREATE TABLE price_1m (symbol TEXT NOT NULL, kind TEXT NOT NULL, open_time INTEGER NOT NULL, close REAL NOT NULL,
  PRIMARY KEY (symbol, kind, open_time)) WITHOUT ROWID;
CREATE TABLE cg_cache (key TEXT PRIMARY KEY, fetched_ms INTEGER NOT NULL, json TEXT NOT NULL);
PRAGMA user_version = 4;
)",
    R"(
CREATE TABLE snapshots (symbol TEXT NOT NULL, ts INTEGER NOT NULL, mask INTEGER NOT NULL, data TEXT NOT NULL,
  PRIMARY KEY (symbol, ts)) WITHOUT ROWID;
CREATE INDEX snapshots_ts ON snapshots(ts);
CREATE TABLE snapshot_ranges (symbol TEXT NOT NULL, mask INTEGER NOT NULL, start_ts INTEGER NOT NULL,
  end_ts INTEGER NOT NULL, PRIMARY KEY (symbol, mask, start_ts)) WITHOUT ROWID;
PRAGMA user_version = 5;
)",
    R"(
CREATE TABLE candles_tf (symbol TEXT NOT NULL, source TEXT NOT NULL, tf INTEGER NOT NULL,
  open_time INTEGER NOT NULL, o REAL NOT NULL, h REAL NOT NULL, l REAL NOT NULL, c REAL NOT NULL,
  volume REAL NOT NULL, quote_volume REAL NOT NULL, taker_buy_base REAL NOT NULL, taker_buy_quote REAL NOT NULL,
  trades INTEGER NOT NULL, PRIMARY KEY (symbol, source, tf, open_time)) WITHOUT ROWID;
PRAGMA user_version = 6;
)",
    R"(
CREATE TABLE cases (id INTEGER PRIMARY KEY AUTOINCREMENT, mode TEXT NOT NULL, symbol TEXT NOT NULL,
  source TEXT NOT NULL, onboard_ms INTEGER NOT NULL, start_ms INTEGER NOT NULL, created_ms INTEGER NOT NULL,
  used_ms INTEGER);
CREATE INDEX cases_mode ON cases(mode, used_ms);
PRAGMA user_version = 7;
)",
    R"(
ALTER TABLE candles_tf ADD COLUMN origin INTEGER NOT NULL DEFAULT 0;
PRAGMA user_version = 8;
)",
    R"(
ALTER TABLE sessions ADD COLUMN context_json TEXT;
PRAGMA user_version = 9;
)",
};

}  // namespace

// A new file reports version 0, so nine passes run the scripts at index 0 to 8 and the tenth finds
// version 9 and returns. A file at version 7 runs only the last two, which add the origin and
// context_json columns. The connection must not be inside a transaction when this is called,
// because SQLite refuses a nested BEGIN.
std::expected<void, std::string> migrate(SQLite::Database& db) {
  // Only a return leaves this loop. A script added to the list must therefore set user_version to
  // its index plus one, and schema_version must grow with it: a script that left the version
  // unchanged would be picked again on the next pass.
  for (;;) {
    try {
      // The write lock first, then the version: two programs opening one file take turns, and the second finds
      // the steps the first made instead of making them again.
      db.exec("BEGIN IMMEDIATE");
      std::int64_t version = 0;
      // Being local to the try block, this statement is finalized before the handler runs its
      // ROLLBACK.
      SQLite::Statement read(db, "PRAGMA user_version");
      if (read.executeStep()) {
        version = read.getColumn(0).getInt64();
      }
      // A stepped statement stays active until it is reset, so the read is ended here, before the
      // script changes the schema and the transaction commits.
      read.reset();
      if (version >= schema_version) {
        // Nothing was written on this pass; the COMMIT just gives the write lock back. A file with
        // a version above schema_version also leaves here, unchanged.
        db.exec("COMMIT");
        return {};
      }
      // The version doubles as the index of the next step: at version 3 the scripts at 0 to 2 have
      // run, and index 3 makes version 4. The check above bounds the index from the top, and the
      // max turns a negative stored version into 0. exec runs every statement of the script in
      // turn.
      db.exec(migration_steps[static_cast<std::size_t>(std::max<std::int64_t>(version, 0))]);
      db.exec("COMMIT");
    } catch (const SQLite::Exception& error) {
      // Nothing of the step stays.
      db.tryExec("ROLLBACK");
      // When BEGIN itself failed there is no transaction to undo; tryExec then merely returns an
      // error code, and the text of the first error is still the one answered.
      return std::unexpected(std::string(error.what()));
    }
  }
}

}  // namespace kestrune::bt::db
