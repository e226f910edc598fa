/*
 * Stores and reads three kinds of time series per symbol: minute closes, funding settlements and
 * futures data. Each store function writes its batch in one transaction, and the functions that
 * load a list answer it oldest first. Reads of closes and futures data admit a row only when its
 * period has ended by the asked time, so a replay does not see a value early; settlements are
 * single instants and are compared directly. Every public function runs inside guarded, so a
 * failure comes back as text.
 */
#include "bt/db/series.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>

#include "bt/candles.hpp"
#include "bt/db/guard.hpp"
#include "bt/db/rows.hpp"

namespace kestrune::bt::db {
namespace {

// The query must select funding_time first and rate second; the rows keep the order the query
// gives them.
std::vector<FundingSettlement> read_settlements(SQLite::Statement& query) {
  std::vector<FundingSettlement> rows;
  while (query.executeStep()) {
    rows.push_back({.funding_time = column_i64(query, 0), .rate = column_f64(query, 1)});
  }
  return rows;
}

}  // namespace

// The primary key is (symbol, kind, open_time), so storing a minute again replaces its close, and
// overlapping pages can be written without duplicates. If one row fails, none of the batch stays.
std::expected<void, std::string> store_price_1m(Connection& conn, std::string_view symbol, std::string_view kind,
                                                std::span<const PriceClose> rows) {
  return guarded(conn, [&] {
    in_transaction(conn.db(), [&] {
      auto& insert = conn.statements().get(
          "INSERT OR REPLACE INTO price_1m(symbol,kind,open_time,close) VALUES (?1,?2,?3,?4)");
      for (const auto& row : rows) {
        // The statement is fetched once and reused for each row, so it has to be reset before it
        // can be bound again.
        insert.reset();
        insert.bind(1, std::string(symbol));
        insert.bind(2, std::string(kind));
        insert.bind(3, row.open_time);
        insert.bind(4, row.close);
        insert.exec();
      }
    });
  });
}

// Only the closes are answered, without their times: a minute absent from the table leaves no
// mark, and positions match minutes only where the stored range has no holes.
std::expected<std::vector<double>, std::string> load_price_1m_closes(Connection& conn, std::string_view symbol,
                                                                     std::string_view kind, std::int64_t from,
                                                                     std::int64_t to) {
  return guarded(conn, [&] {
    auto& query = conn.statements().get(
        "SELECT close FROM price_1m WHERE symbol=?1 AND kind=?2 AND open_time>=?3 AND open_time<=?4 "
        "ORDER BY open_time");
    query.bind(1, std::string(symbol));
    query.bind(2, std::string(kind));
    query.bind(3, from);
    // A bar is complete one minute after it opens, so the last one admitted opens a minute before
    // `to`: for 10:02 that is the 10:01 bar. The lower bound is the plain opening time.
    query.bind(4, to - minute_ms);
    std::vector<double> closes;
    while (query.executeStep()) {
      closes.push_back(column_f64(query, 0));
    }
    return closes;
  });
}

// Finds the newest bar closed by t, however old it is; open_time is returned with the close so the
// caller can judge its age. An empty optional means no such bar, which is distinct from an error.
std::expected<std::optional<PriceClose>, std::string> price_1m_close_at(Connection& conn, std::string_view symbol,
                                                                        std::string_view kind, std::int64_t t) {
  return guarded(conn, [&]() -> std::optional<PriceClose> {
    auto& query = conn.statements().get(
        "SELECT open_time,close FROM price_1m WHERE symbol=?1 AND kind=?2 AND open_time<=?3 "
        "ORDER BY open_time DESC LIMIT 1");
    query.bind(1, std::string(symbol));
    query.bind(2, std::string(kind));
    // At 10:05:30 the limit is 10:04:30, which picks the 10:04 bar, closed at 10:05, and leaves
    // out the 10:05 bar still running.
    query.bind(3, t - minute_ms);
    if (!query.executeStep()) {
      return std::nullopt;
    }
    return PriceClose{.open_time = column_i64(query, 0), .close = column_f64(query, 1)};
  });
}

// The key is (symbol, funding_time), so a settlement stored again takes the new rate.
std::expected<void, std::string> store_funding_history(Connection& conn, std::string_view symbol,
                                                       std::span<const FundingSettlement> rows) {
  return guarded(conn, [&] {
    in_transaction(conn.db(), [&] {
      auto& insert = conn.statements().get(
          "INSERT OR REPLACE INTO funding_history(symbol,funding_time,rate) VALUES (?1,?2,?3)");
      for (const auto& row : rows) {
        insert.reset();
        insert.bind(1, std::string(symbol));
        insert.bind(2, row.funding_time);
        insert.bind(3, row.rate);
        insert.exec();
      }
    });
  });
}

// Answers the last n settlements up to and including t, or fewer when the table holds fewer.
// SQLite reads a negative LIMIT as no limit, so a negative n answers all of them.
std::expected<std::vector<FundingSettlement>, std::string> load_funding_before(Connection& conn,
                                                                               std::string_view symbol,
                                                                               std::int64_t t, std::int64_t n) {
  return guarded(conn, [&] {
    auto& query = conn.statements().get(
        "SELECT funding_time, rate FROM funding_history WHERE symbol=?1 AND funding_time<=?2 "
        "ORDER BY funding_time DESC LIMIT ?3");
    query.bind(1, std::string(symbol));
    query.bind(2, t);
    query.bind(3, n);
    auto rows = read_settlements(query);
    // The descending order is needed for LIMIT to keep the newest rows. With settlements at 1, 2,
    // 3 and 4, t = 3 and n = 2, the query gives 3, 2 and this turns it into 2, 3.
    std::ranges::reverse(rows);
    return rows;
  });
}

// The window is open at `from` and closed at `to`, so back-to-back windows count a settlement on
// their border once: one at 8 belongs to (0,8] and not to (8,16].
std::expected<std::vector<FundingSettlement>, std::string> load_funding_between(Connection& conn,
                                                                                std::string_view symbol,
                                                                                std::int64_t from, std::int64_t to) {
  return guarded(conn, [&] {
    auto& query = conn.statements().get(
        "SELECT funding_time, rate FROM funding_history WHERE symbol=?1 AND funding_time>?2 AND funding_time<=?3 "
        "ORDER BY funding_time");
    query.bind(1, std::string(symbol));
    query.bind(2, from);
    query.bind(3, to);
    return read_settlements(query);
  });
}

std::expected<void, std::string> store_futures_data(Connection& conn, std::string_view symbol, std::string_view kind,
                                                    std::span<const FuturesDataRow> rows) {
  return guarded(conn, [&] {
    in_transaction(conn.db(), [&] {
      auto& insert = conn.statements().get(
          "INSERT OR REPLACE INTO futures_data(symbol,kind,ts,v1,v2) VALUES (?1,?2,?3,?4,?5)");
      for (const auto& row : rows) {
        insert.reset();
        insert.bind(1, std::string(symbol));
        insert.bind(2, std::string(kind));
        insert.bind(3, row.ts);
        insert.bind(4, row.v1);
        if (row.v2) {
          insert.bind(5, *row.v2);
        } else {
          // Binding without a value stores NULL. It cannot be left out: a reset keeps the old
          // bindings, so the previous row's v2 would be written here.
          insert.bind(5);
        }
        insert.exec();
      }
    });
  });
}

// ts is taken as the start of a period of step_ms, and a row counts only once that period has
// ended by t. With a step of 300000 and t = 1000000, a row at 700000 is admitted and one at 900000
// is not. n works as in load_funding_before.
std::expected<std::vector<FuturesDataRow>, std::string> load_futures_data_before(Connection& conn,
                                                                                 std::string_view symbol,
                                                                                 std::string_view kind,
                                                                                 std::int64_t step_ms,
                                                                                 std::int64_t t, std::int64_t n) {
  return guarded(conn, [&] {
    auto& query = conn.statements().get(
        "SELECT ts,v1,v2 FROM futures_data WHERE symbol=?1 AND kind=?2 AND ts+?3<=?4 ORDER BY ts DESC LIMIT ?5");
    query.bind(1, std::string(symbol));
    query.bind(2, std::string(kind));
    query.bind(3, step_ms);
    query.bind(4, t);
    query.bind(5, n);
    std::vector<FuturesDataRow> rows;
    while (query.executeStep()) {
      rows.push_back(
          {.ts = column_i64(query, 0), .v1 = column_f64(query, 1), .v2 = column_optional_f64(query, 2)});
    }
    // The newest n rows were read in descending order; callers get them oldest first.
    std::ranges::reverse(rows);
    return rows;
  });
}

}  // namespace kestrune::bt::db
