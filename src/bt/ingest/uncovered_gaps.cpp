/*
 * Wraps the coverage reads and writes of a download in single steps on the locked connection. The
 * lock is released between asking for gaps and marking one covered, so the download itself does
 * not block other users of the database.
 */
#include "bt/ingest/uncovered_gaps.hpp"

#include "bt/db/locked_connection.hpp"

namespace kestrune::bt {

std::expected<std::vector<db::TimeRange>, std::string> uncovered_gaps(db::LockedConnection& db,
                                                                      std::string_view symbol, std::string_view key,
                                                                      std::int64_t from, std::int64_t to) {
  return db.step([&](db::Connection& conn) -> std::expected<std::vector<db::TimeRange>, std::string> {
    auto ranges = db::load_coverage(conn, symbol, key);
    if (!ranges) {
      return std::unexpected(std::move(ranges.error()));
    }
    // With [0, 10) and [20, 30) covered, asking for [5, 25) yields [10, 20).
    return db::coverage_gaps(*ranges, from, to);
  });
}

std::expected<void, std::string> mark_covered(db::LockedConnection& db, std::string_view symbol, std::string_view key,
                                              std::int64_t start, std::int64_t end) {
  return db.step([&](db::Connection& conn) { return db::add_coverage(conn, symbol, key, start, end); });
}

}  // namespace kestrune::bt
