/*
 * Wraps a body in one SQLite transaction; the rollback uses tryExec, which does not throw, so the
 * original exception reaches the caller.
 */
#include "bt/db/guard.hpp"

#include <SQLiteCpp/Database.h>

namespace kestrune::bt::db {

void in_transaction(SQLite::Database& db, const std::function<void()>& body) {
  db.exec("BEGIN DEFERRED");
  try {
    body();
    db.exec("COMMIT");
  } catch (...) {
    db.tryExec("ROLLBACK");
    throw;
  }
}

}  // namespace kestrune::bt::db
