/*
 * Keeps the pool of prepared cases in one table, where used_ms tells whether a case can still be
 * drawn: NULL means unused, a time means taken. Cases are added, drawn and marked, and can be
 * given back singly or all together by setting the column to NULL again. The similarity check lets
 * a caller avoid near duplicates before adding, since the insert itself doesn't look for them.
 */
#include "bt/db/cases.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "bt/db/guard.hpp"
#include "bt/db/rows.hpp"
#include "types/clock.hpp"

namespace kestrune::bt::db {

std::expected<std::int64_t, std::string> add_case(Connection& conn, std::string_view mode, std::string_view symbol,
                                                  std::string_view source, std::int64_t onboard_ms,
                                                  std::int64_t start_ms) {
  return guarded(conn, [&] {
    SQLite::Statement insert(conn.db(),
                             "INSERT INTO cases(mode,symbol,source,onboard_ms,start_ms,created_ms) VALUES "
                             "(?1,?2,?3,?4,?5,?6)");
    insert.bind(1, std::string(mode));
    insert.bind(2, std::string(symbol));
    insert.bind(3, std::string(source));
    insert.bind(4, onboard_ms);
    insert.bind(5, start_ms);
    insert.bind(6, types::utc_now_ms());
    insert.exec();
    // SQLite keeps the last row id per connection, so it is read before another insert can run on
    // this one.
    return conn.db().getLastInsertRowid();
  });
}

// The draw and the mark run back to back under the connection's one holder, so no one else takes the same case.
std::expected<std::optional<Case>, std::string> take_random_case(Connection& conn, std::string_view mode) {
  return guarded(conn, [&]() -> std::optional<Case> {
    // Shuffles the unused rows of the mode and keeps one, so each has the same chance whatever its
    // id.
    SQLite::Statement draw(conn.db(),
                           "SELECT id,mode,symbol,source,onboard_ms,start_ms FROM cases WHERE mode=?1 AND "
                           "used_ms IS NULL ORDER BY RANDOM() LIMIT 1");
    draw.bind(1, std::string(mode));
    if (!draw.executeStep()) {
      return std::nullopt;
    }
    // The columns are copied out first, because a row can't be read after its statement is reset.
    Case taken{.id = column_i64(draw, 0),
               .mode = column_text(draw, 1),
               .symbol = column_text(draw, 2),
               .source = column_text(draw, 3),
               .onboard_ms = column_i64(draw, 4),
               .start_ms = column_i64(draw, 5)};
    // Ends the draw's read before the write. Left open, it would hold its WAL snapshot, and the
    // update would fail as busy if another connection had written in the meantime.
    draw.reset();
    SQLite::Statement mark(conn.db(), "UPDATE cases SET used_ms=?1 WHERE id=?2");
    // This is the wall clock at the draw, unrelated to the case's start_ms in the replayed
    // history.
    mark.bind(1, types::utc_now_ms());
    mark.bind(2, taken.id);
    mark.exec();
    return taken;
  });
}

// An id that matches no row changes nothing and still succeeds.
std::expected<void, std::string> release_case(Connection& conn, std::int64_t id) {
  return guarded(conn, [&] {
    SQLite::Statement release(conn.db(), "UPDATE cases SET used_ms=NULL WHERE id=?1");
    release.bind(1, id);
    release.exec();
  });
}

// Answers yes or no, not the number. The candle source isn't compared, so the same symbol from
// another source also counts as similar.
std::expected<bool, std::string> count_similar_cases(Connection& conn, std::string_view mode, std::string_view symbol,
                                                     std::int64_t start_ms) {
  return guarded(conn, [&] {
    // The distance counts in both directions and the limit is strict: starts exactly 86400000 ms
    // apart are not similar, 86399999 ms apart they are.
    SQLite::Statement query(conn.db(),
                            "SELECT COUNT(*) FROM cases WHERE mode=?1 AND symbol=?2 AND ABS(start_ms-?3) < 86400000");
    query.bind(1, std::string(mode));
    query.bind(2, std::string(symbol));
    query.bind(3, start_ms);
    // COUNT gives one row even on an empty table, so the step's result needs no check.
    query.executeStep();
    return column_i64(query, 0) > 0;
  });
}

std::expected<CaseCount, std::string> case_counts(Connection& conn, std::string_view mode) {
  return guarded(conn, [&] {
    // `used_ms IS NULL` is 1 or 0, so the sum counts the unused cases: three cases with one used
    // give 3 and 2. Over no rows SUM is NULL, which COALESCE turns into 0.
    SQLite::Statement query(conn.db(),
                            "SELECT COUNT(*), COALESCE(SUM(used_ms IS NULL), 0) FROM cases WHERE mode=?1");
    query.bind(1, std::string(mode));
    query.executeStep();
    return CaseCount{.total = column_i64(query, 0), .unused = column_i64(query, 1)};
  });
}

std::expected<void, std::string> clear_cases(Connection& conn) {
  return guarded(conn, [&] { conn.db().exec("DELETE FROM cases"); });
}

// Acts on all modes at once and deletes nothing, so cases that were already played can be drawn
// again.
std::expected<void, std::string> reset_used_cases(Connection& conn) {
  return guarded(conn, [&] { conn.db().exec("UPDATE cases SET used_ms=NULL"); });
}

}  // namespace kestrune::bt::db
