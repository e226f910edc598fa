/*
 * Sets up or upgrades an opened market database in one pass. The connection settings run first,
 * then one write transaction creates missing tables and indexes, adds a missing candle column,
 * deletes unwanted open-interest rows and clears candle data of another version. Markers in the kv
 * table carry state from one open to the next, so kv must exist before they are read.
 */
#include "store/schema.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <fmt/format.h>

#include <optional>
#include <string_view>

namespace kestrune::store {
namespace {

// Runs before the transaction begins, because SQLite cannot switch to WAL inside one. WAL mode
// stays with the file, while synchronous applies to this connection only.
constexpr const char* connection_batch = "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;";

// IF NOT EXISTS leaves an existing table as it is, so a column added here reaches older files only
// through an ALTER of its own, as with tb. Column order matters too: several writes use INSERT
// without a column list.
constexpr const char* schema_batch =
    "CREATE TABLE IF NOT EXISTS trades(ts INTEGER NOT NULL, src INTEGER NOT NULL, sym TEXT NOT NULL, px REAL, "
    "sz REAL, side INTEGER, id INTEGER);"
    "CREATE INDEX IF NOT EXISTS trades_sym_ts ON trades(sym, ts);"
    "CREATE INDEX IF NOT EXISTS trades_ts ON trades(ts);"
    "CREATE TABLE IF NOT EXISTS bigtrades(ts INTEGER NOT NULL, src INTEGER NOT NULL, sym TEXT NOT NULL, px REAL, "
    "sz REAL, side INTEGER, id INTEGER);"
    "CREATE INDEX IF NOT EXISTS bigtrades_sym_ts ON bigtrades(sym, ts);"
    "CREATE TABLE IF NOT EXISTS oi(ts INTEGER NOT NULL, ex INTEGER NOT NULL, sym TEXT NOT NULL, usd REAL, "
    "base REAL, PRIMARY KEY(sym, ex, ts));"
    "CREATE TABLE IF NOT EXISTS funding(ts INTEGER NOT NULL, ex INTEGER NOT NULL, sym TEXT NOT NULL, rate REAL, "
    "next_ts INTEGER, pred REAL, interval_h REAL, mark REAL, PRIMARY KEY(sym, ex, ts));"
    "CREATE TABLE IF NOT EXISTS positioning(ts INTEGER NOT NULL, sym TEXT NOT NULL, gls REAL, tpl REAL, tal REAL, "
    "taker REAL, PRIMARY KEY(sym, ts));"
    "CREATE TABLE IF NOT EXISTS candles(sym TEXT NOT NULL, ivl TEXT NOT NULL, t INTEGER NOT NULL, o REAL, h REAL, "
    "l REAL, c REAL, v REAL, tb REAL DEFAULT 0, PRIMARY KEY(sym, ivl, t));"
    "CREATE TABLE IF NOT EXISTS candle_ranges(sym TEXT NOT NULL, ivl TEXT NOT NULL, a INTEGER NOT NULL, "
    "b INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS candle_meta(sym TEXT NOT NULL, ivl TEXT NOT NULL, listing_start INTEGER, "
    "PRIMARY KEY(sym, ivl));"
    "CREATE TABLE IF NOT EXISTS liqs(ts INTEGER NOT NULL, sym TEXT NOT NULL, side INTEGER, px REAL, qty REAL, "
    "usd REAL, ex INTEGER DEFAULT 0);"
    "CREATE INDEX IF NOT EXISTS liqs_sym_ts ON liqs(sym, ts);"
    "CREATE TABLE IF NOT EXISTS kv(k TEXT PRIMARY KEY, v TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS feed(ts INTEGER NOT NULL, kind TEXT NOT NULL, sym TEXT NOT NULL DEFAULT '', "
    "data TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS feed_kind_ts ON feed(kind, ts);"
    "CREATE INDEX IF NOT EXISTS feed_kind_sym ON feed(kind, sym, ts);";

// A missing row is an absent value; a NULL stored value counts as absent too.
std::optional<std::string> read_kv(SQLite::Database& db, const char* key) {
  SQLite::Statement query(db, "SELECT v FROM kv WHERE k=?");
  query.bind(1, key);
  if (!query.executeStep() || query.getColumn(0).isNull()) {
    return std::nullopt;
  }
  return query.getColumn(0).getString();
}

bool has_column(SQLite::Database& db, const char* table, std::string_view column) {
  SQLite::Statement columns(db, fmt::format("PRAGMA table_info({})", table));
  while (columns.executeStep()) {
    if (columns.getColumn(1).getString() == column) {
      return true;
    }
  }
  return false;
}

}  // namespace

// One transaction: a migration that fails part-way (a full disk, an I/O error) leaves the file as it was, and
// no step runs on in autocommit after SQLite rolled the rest back itself.
std::expected<bool, std::string> migrate_schema(SQLite::Database& db) {
  try {
    db.exec(connection_batch);
    // IMMEDIATE takes the write lock before anything is read, so a competing writer makes the
    // migration fail here. Leaving the scope without a commit rolls back.
    SQLite::Transaction migration(db, SQLite::TransactionBehavior::IMMEDIATE);
    db.exec(schema_batch);
    // Files from before taker-buy volume was kept.
    if (!has_column(db, "candles", "tb")) {
      db.exec("ALTER TABLE candles ADD COLUMN tb REAL DEFAULT 0");
    }
    const auto stored_version = read_kv(db, "schema_v");
    // Binance open interest off the 5-minute grid, and empty points, came from older pollers.
    db.exec("DELETE FROM oi WHERE ex=0 AND ts % 300000 != 0");
    db.exec("DELETE FROM oi WHERE NOT (usd>0 AND base>0)");
    // An absent version also compares unequal, so a new file passes through here and gets its
    // marker. The '2' in the SQL must change together with schema_version, or the candles would be
    // cleared at every open.
    if (stored_version != schema_version) {
      db.exec(
          "DELETE FROM candles; DELETE FROM candle_ranges; DELETE FROM candle_meta; "
          "INSERT OR REPLACE INTO kv VALUES('schema_v','2');");
    }
    // Only the presence of the marker counts, not its text.
    const bool rebuild_needed = !read_kv(db, "bigtrades_v").has_value();
    migration.commit();
    return rebuild_needed;
  } catch (const SQLite::Exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace kestrune::store
