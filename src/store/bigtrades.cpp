/*
 * Fills the big-trades table from the trades table in two stages. The first empties it and returns
 * the highest trades rowid as a fixed upper bound. The second walks the rowids up to that bound on
 * a separate connection, one transaction per chunk, checking the stop flag before each.
 */
#include "store/bigtrades.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "store/connection.hpp"

namespace kestrune::store {

std::expected<std::int64_t, std::string> begin_bigtrades_rebuild(SQLite::Database& db) {
  try {
    db.exec("DELETE FROM bigtrades");
    SQLite::Statement last(db, "SELECT COALESCE(MAX(rowid), 0) FROM trades");
    last.executeStep();
    return last.getColumn(0).getInt64();
  } catch (const SQLite::Exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

void rebuild_bigtrades(const std::filesystem::path& path, std::int64_t last_rowid, const std::atomic<bool>& stop,
                       std::int64_t chunk_rows) {
  auto db = open_connection(path);
  if (!db) {
    return;
  }
  try {
    SQLite::Statement copy(**db,
                           "INSERT INTO bigtrades SELECT ts,src,sym,px,sz,side,id FROM trades "
                           "WHERE rowid>? AND rowid<=? AND px*sz>=?");
    std::int64_t done = 0;
    do {
      if (stop.load()) {
        return;
      }
      // With last_rowid 120000 and chunk_rows 50000 the ranges are (0, 50000], (50000, 100000] and
      // (100000, 120000]. A bound of 0 still makes one empty pass, so the key gets written.
      const std::int64_t upto = std::min(last_rowid, done + chunk_rows);
      SQLite::Transaction chunk(**db, SQLite::TransactionBehavior::DEFERRED);
      copy.tryReset();
      copy.bind(1, done);
      copy.bind(2, upto);
      copy.bind(3, big_trade_notional);
      copy.exec();
      // The key commits together with the last rows, so it never marks a partial copy.
      if (upto == last_rowid) {
        (*db)->exec("INSERT OR REPLACE INTO kv VALUES('bigtrades_v','1')");
      }
      chunk.commit();
      done = upto;
    } while (done < last_rowid);
  } catch (const SQLite::Exception&) {
    // The open transaction rolls back; the next open starts the rebuild again.
  }
}

}  // namespace kestrune::store
