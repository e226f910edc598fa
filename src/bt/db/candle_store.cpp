/*
 * Reads and writes the candle tables of the replay database through prepared statements on one
 * connection. Times are UTC milliseconds at which a candle opens, so the queries that look back
 * from a moment subtract or add the candle's length to keep out candles still running then. Minute
 * bars also feed the folded bars in candles_tf, which is why storing minutes first deletes the
 * folded bars they could have changed. Bars stored directly from the exchange carry another origin
 * and survive that deletion.
 */
#include "bt/db/candle_store.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>

#include "bt/db/guard.hpp"
#include "bt/db/rows.hpp"

namespace kestrune::bt::db {
namespace {

// Both bounds are inclusive; the two loads below differ only in the last open time they pass.
constexpr const char* minutes_through_sql =
    "SELECT open_time,o,h,l,c,volume,quote_volume,taker_buy_base,taker_buy_quote,trades FROM candles_1m "
    "WHERE symbol=?1 AND source=?2 AND open_time>=?3 AND open_time<=?4 ORDER BY open_time";

std::expected<std::vector<Candle>, std::string> minutes_through(Connection& conn, std::string_view symbol,
                                                                std::string_view source, std::int64_t from,
                                                                std::int64_t last_open) {
  return guarded(conn, [&] {
    auto& query = conn.statements().get(minutes_through_sql);
    // SQLiteCpp copies the bytes of a bound std::string, so the temporary may go away before the
    // query runs.
    query.bind(1, std::string(symbol));
    query.bind(2, std::string(source));
    query.bind(3, from);
    query.bind(4, last_open);
    return read_candle_rows(query);
  });
}

}  // namespace

std::expected<std::vector<Candle>, std::string> load_1m_candles(Connection& conn, std::string_view symbol,
                                                                std::string_view source, std::int64_t from,
                                                                std::int64_t to) {
  // A minute that opens at to - 60000 closes at `to`. With from 0 and to 180000 the opens are 0,
  // 60000 and 120000; the minute opening at 180000 is still running and stays out.
  return minutes_through(conn, symbol, source, from, to - minute_ms);
}

std::expected<std::vector<Candle>, std::string> load_1m_candles_between(Connection& conn, std::string_view symbol,
                                                                        std::string_view source, std::int64_t from,
                                                                        std::int64_t to) {
  // Here `to` is itself an open time, so from 0 and to 180000 also gives the minute opening at
  // 180000, four in all. Using this for a replay cursor would show a minute that hasn't closed.
  return minutes_through(conn, symbol, source, from, to);
}

// There is no limit on age: after a gap in the data the answer is the close from before the gap.
// No earlier minute at all is an empty optional, not an error.
std::expected<std::optional<double>, std::string> last_1m_close_before(Connection& conn, std::string_view symbol,
                                                                       std::string_view source, std::int64_t t) {
  return guarded(conn, [&]() -> std::optional<double> {
    auto& query = conn.statements().get(
        "SELECT c FROM candles_1m WHERE symbol=?1 AND source=?2 AND open_time<=?3 ORDER BY open_time DESC LIMIT 1");
    query.bind(1, std::string(symbol));
    query.bind(2, std::string(source));
    // For t = 150000 the bound is 90000, which selects the minute opening at 60000 and closed at
    // 120000.
    query.bind(3, t - minute_ms);
    if (!query.executeStep()) {
      return std::nullopt;
    }
    return column_f64(query, 0);
  });
}

std::expected<void, std::string> store_1m_candles(Connection& conn, std::string_view symbol, std::string_view source,
                                                  std::span<const Candle> candles) {
  return guarded(conn, [&] {
    // The deletion and the inserts share one transaction, so a failure can't leave new minutes
    // beside folded bars built from the old ones, or the reverse.
    in_transaction(conn.db(), [&] {
      // An empty span has no front or back to take the range from.
      if (!candles.empty()) {
        SQLite::Statement drop(conn.db(),
                               "DELETE FROM candles_tf WHERE symbol=?1 AND source=?2 AND origin=0 AND open_time>?3 "
                               "AND open_time<=?4");
        drop.bind(1, std::string(symbol));
        drop.bind(2, std::string(source));
        // The range comes from the first and last elements, so the caller must pass the minutes in
        // ascending order. The lower bound is exclusive because a daily bar opening exactly one
        // day before the first minute ends where that minute begins. The timeframe isn't checked,
        // so shorter bars in the range go too.
        drop.bind(3, candles.front().open_time - day_ms);
        drop.bind(4, candles.back().open_time);
        drop.exec();
      }
      auto& insert = conn.statements().get(
          "INSERT OR REPLACE INTO candles_1m(symbol,source,open_time,o,h,l,c,volume,quote_volume,taker_buy_base,"
          "taker_buy_quote,trades) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12)");
      for (const auto& minute : candles) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset, which is
        // its state after the previous exec.
        insert.reset();
        insert.bind(1, std::string(symbol));
        insert.bind(2, std::string(source));
        // The candle's ten values fill parameters 3 to 12, from open_time to trades, in the order
        // of the column list.
        bind_candle(insert, 3, minute);
        insert.exec();
      }
    });
  });
}

std::expected<void, std::string> store_tf_candles(Connection& conn, std::string_view symbol, std::string_view source,
                                                  std::int64_t tf_ms, std::span<const Candle> bars) {
  return guarded(conn, [&] {
    in_transaction(conn.db(), [&] {
      // Origin is the literal 1 in the SQL, not a parameter. It is what keeps these bars out of
      // the deletion in store_1m_candles, which takes only origin 0.
      auto& insert = conn.statements().get(
          "INSERT OR REPLACE INTO candles_tf(symbol,source,tf,open_time,o,h,l,c,volume,quote_volume,"
          "taker_buy_base,taker_buy_quote,trades,origin) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,1)");
      for (const auto& bar : bars) {
        insert_tf_bar(insert, symbol, source, tf_ms, bar);
      }
    });
  });
}

std::expected<void, std::string> store_1d_candles(Connection& conn, std::string_view symbol, std::string_view source,
                                                  std::span<const DailyCandle> days) {
  return guarded(conn, [&] {
    in_transaction(conn.db(), [&] {
      // A day that conflicts with a stored row under the table's unique key replaces it, so
      // fetching a range again is no error.
      auto& insert = conn.statements().get(
          "INSERT OR REPLACE INTO candles_1d(symbol,source,open_time,h,l,c,qv) VALUES (?1,?2,?3,?4,?5,?6,?7)");
      for (const auto& day : days) {
        insert.reset();
        insert.bind(1, std::string(symbol));
        insert.bind(2, std::string(source));
        insert.bind(3, day.open_time);
        insert.bind(4, day.h);
        insert.bind(5, day.l);
        insert.bind(6, day.c);
        insert.bind(7, day.qv);
        insert.exec();
      }
    });
  });
}

std::expected<std::vector<DailyCandle>, std::string> load_1d_candles_before(Connection& conn, std::string_view symbol,
                                                                            std::string_view source, std::int64_t t,
                                                                            std::int64_t n) {
  return guarded(conn, [&] {
    // A day counts only once it has ended: t = 172800000 admits the days opening at 0 and
    // 86400000, and one millisecond less admits only the first.
    auto& query = conn.statements().get(
        "SELECT open_time,h,l,c,qv FROM candles_1d WHERE symbol=?1 AND source=?2 AND open_time+?3<=?4 "
        "ORDER BY open_time DESC LIMIT ?5");
    query.bind(1, std::string(symbol));
    query.bind(2, std::string(source));
    // 86400000 fits a 32-bit int, so the cast loses nothing.
    query.bind(3, static_cast<int>(day_ms));
    query.bind(4, t);
    // Zero gives no days, but SQLite reads a negative LIMIT as no limit, so a negative n would
    // load the whole history up to t.
    query.bind(5, n);
    std::vector<DailyCandle> days;
    while (query.executeStep()) {
      days.push_back({.open_time = column_i64(query, 0),
                      .h = column_f64(query, 1),
                      .l = column_f64(query, 2),
                      .c = column_f64(query, 3),
                      .qv = column_f64(query, 4)});
    }
    // The query sorts newest first so that LIMIT keeps the latest days. Of days 1, 2 and 3 with n
    // = 2 it yields 3, 2, which is turned into 2, 3.
    std::ranges::reverse(days);
    return days;
  });
}

std::expected<std::optional<double>, std::string> max_1d_high_before(Connection& conn, std::string_view symbol,
                                                                     std::string_view source, std::int64_t t) {
  return guarded(conn, [&]() -> std::optional<double> {
    // The literal 86400000 is day_ms written out, giving the same rule of ended days as
    // load_1d_candles_before.
    auto& query = conn.statements().get(
        "SELECT MAX(h) FROM candles_1d WHERE symbol=?1 AND source=?2 AND open_time+86400000<=?3");
    query.bind(1, std::string(symbol));
    query.bind(2, std::string(source));
    query.bind(3, t);
    if (!query.executeStep()) {
      return std::nullopt;
    }
    // MAX without GROUP BY gives one row even when no day matches, and its value is then NULL. The
    // absence of data therefore shows here, not in the step above.
    return column_optional_f64(query, 0);
  });
}

}  // namespace kestrune::bt::db
