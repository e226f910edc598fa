/*
 * Keeps JSON values as text in two SQLite tables, settings and cg_cache, each addressed by a text
 * key. A write turns the value into text with write_json and upserts it; a read finds the row by
 * key and parses the text again. Every statement runs inside guarded, so bad stored text, which
 * parse_stored_json reports by throwing, reaches the caller as the error of the returned expected.
 * An absent key is a normal empty result, not an error.
 */
#include "bt/db/settings.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <boost/json/parse.hpp>

#include <stdexcept>

#include "bt/db/guard.hpp"
#include "bt/db/rows.hpp"
#include "types/json_write.hpp"

// The reads reuse cached statements; the two upserts prepare theirs each time, as they run once in a while.
namespace kestrune::bt::db {
namespace {

// One JSON value; white space after it is allowed, anything else fails with the reader's message.
boost::json::value parse_stored_json(const std::string& text) {
  boost::system::error_code error;
  auto value = boost::json::parse(text, error);
  if (error) {
    // Thrown rather than returned, because both callers run inside guarded, which hands the
    // message on as their error.
    throw std::runtime_error(error.message());
  }
  return value;
}

}  // namespace

std::expected<std::optional<boost::json::value>, std::string> get_setting(Connection& conn, std::string_view key) {
  return guarded(conn, [&]() -> std::optional<boost::json::value> {
    auto& query = conn.statements().get("SELECT value FROM settings WHERE key=?1");
    query.bind(1, std::string(key));
    // The upsert's ON CONFLICT(key) needs a unique key, so one step is enough to see the only
    // possible row.
    if (!query.executeStep()) {
      return std::nullopt;
    }
    return parse_stored_json(column_text(query, 0));
  });
}

std::expected<void, std::string> set_setting(Connection& conn, std::string_view key, const boost::json::value& value) {
  return guarded(conn, [&] {
    SQLite::Statement upsert(conn.db(),
                             "INSERT INTO settings(key,value) VALUES (?1,?2) ON CONFLICT(key) DO UPDATE SET "
                             "value=excluded.value");
    upsert.bind(1, std::string(key));
    upsert.bind(2, types::write_json(value));
    upsert.exec();
  });
}

std::expected<void, std::string> delete_majors_override(Connection& conn) {
  // A DELETE that matches no row still succeeds in SQLite, so no check for the row comes first.
  return guarded(conn, [&] { conn.db().exec("DELETE FROM settings WHERE key='majors_override'"); });
}

std::expected<std::optional<CachedAnswer>, std::string> cg_cache_get(Connection& conn, std::string_view key) {
  return guarded(conn, [&]() -> std::optional<CachedAnswer> {
    auto& query = conn.statements().get("SELECT fetched_ms,json FROM cg_cache WHERE key=?1");
    query.bind(1, std::string(key));
    if (!query.executeStep()) {
      return std::nullopt;
    }
    // The fetch time is handed back as stored; no age is checked here, so the caller decides
    // whether the answer is too old.
    const auto fetched_ms = column_i64(query, 0);
    return CachedAnswer{.fetched_ms = fetched_ms, .value = parse_stored_json(column_text(query, 1))};
  });
}

std::expected<void, std::string> cg_cache_put(Connection& conn, std::string_view key, std::int64_t fetched_ms,
                                              const boost::json::value& value) {
  return guarded(conn, [&] {
    // Time and JSON are replaced by one statement, so a row can't pair a new time with an old
    // answer.
    SQLite::Statement upsert(conn.db(),
                             "INSERT INTO cg_cache(key,fetched_ms,json) VALUES (?1,?2,?3) ON CONFLICT(key) DO UPDATE "
                             "SET fetched_ms=excluded.fetched_ms, json=excluded.json");
    upsert.bind(1, std::string(key));
    upsert.bind(2, fetched_ms);
    upsert.bind(3, types::write_json(value));
    upsert.exec();
  });
}

}  // namespace kestrune::bt::db
