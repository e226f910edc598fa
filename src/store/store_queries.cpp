/*
 * Implements the store's reads and writes other than the trade queries, on one shared connection.
 * Each method takes the mutex through a helper, fetches a prepared statement from the cache by its
 * SQL text, binds it and steps it. Reads turn rows into records and fall back to an empty answer
 * on a library failure; row and batch writes are silent, while kv writes and prune return an
 * error. Cached statements keep their bindings between uses, so each use must bind every parameter
 * again.
 */
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/VariadicBind.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include "store/oi_clean.hpp"
#include "types/checked_math.hpp"
#include "store/rows.hpp"
#include "store/store.hpp"
#include "store/store_impl.hpp"

namespace kestrune::store {
namespace {

using types::FundingPoint;
using types::LiveCandle;
using types::OiPoint;

// The 72 hours before a cleaned series starts only give the cleaning its context.
constexpr std::int64_t oi_clean_context_ms = 259200000;

// The enumerator's number is what the ex column stores, so renumbering venues would change the
// meaning of existing rows.
int venue_number(types::VenueId venue) { return static_cast<int>(venue); }

// Comparisons with NaN are false, so a NaN in either field is refused as well.
bool storable(const OiPoint& point) { return point.usd > 0 && point.base > 0; }

// The reset is needed even after a failure: SQLite refuses new bindings on a statement that is
// still in the middle of a run, and write_batch uses the same one for its next row.
void step_ignoring_result(SQLite::Statement& statement) {
  statement.tryExecuteStep();
  statement.tryReset();
}

// The order follows the columns of the oi table, as the INSERT names none.
void bind_oi(SQLite::Statement& insert, const OiPoint& point) {
  SQLite::bind(insert, point.ts, venue_number(point.exchange), point.symbol, point.usd, point.base);
}

// Fills parameters 1 to 5 in one call and 6 to 8 singly, because the sixth may be NULL.
void bind_funding(SQLite::Statement& insert, const FundingPoint& point) {
  SQLite::bind(insert, point.ts, venue_number(point.exchange), point.symbol, point.rate, point.next_ts);
  if (point.predicted) {
    insert.bind(6, *point.predicted);
  } else {
    // Binds NULL explicitly. A reset keeps old bindings, so without this a point with no
    // prediction would store the one from the row before it in the batch.
    insert.bind(6);
  }
  insert.bind(7, point.interval_h);
  insert.bind(8, point.mark);
}

// One statement for one row, under the mutex; its outcome is not reported.
template <typename Bind>
void write_row(Store::Impl& impl, const char* sql, Bind bind) {
  // A failure to prepare or bind throws and is swallowed by locked_write; a failure while stepping
  // is dropped by step_ignoring_result. Either way the caller sees a normal return.
  locked_write(impl, [&](StatementCache& cache) {
    auto& statement = cache.get(sql);
    bind(statement);
    step_ignoring_result(statement);
  });
}

// One statement for one row, under the mutex, whose failure the caller hears of.
template <typename Bind>
std::expected<void, std::string> checked_write_row(Store::Impl& impl, const char* sql, const std::string& key,
                                                   Bind bind) {
  // Takes the lock directly instead of through locked_write, which would swallow the exception
  // whose text is wanted here.
  ConnectionLock lock(impl);
  std::string failure;
  try {
    auto& statement = lock.statements().get(sql);
    bind(statement);
    // An INSERT or DELETE without returned rows finishes in one step with SQLITE_DONE, so any
    // other code counts as a failure.
    if (statement.tryExecuteStep() == SQLITE_DONE) {
      statement.tryReset();
      return {};
    }
    // Read before the reset and still under the mutex, because SQLite keeps the message per
    // connection and a later call can replace it.
    failure = impl.conn->getErrorMsg();
    statement.tryReset();
  } catch (const std::runtime_error& error) {
    failure = error.what();
  }
  return std::unexpected(fmt::format("market store: cannot write \"{}\": {}", key, failure));
}

// One statement per row in one transaction; bind_row returns false for a row that is not to be stored.
template <typename Row, typename Bind>
void write_batch(Store::Impl& impl, const char* sql, std::span<const Row> rows, Bind bind_row) {
  locked_write(impl, [&](StatementCache& cache) {
    // Prepared before the transaction begins, so a statement that does not prepare leaves no
    // transaction behind.
    auto& statement = cache.get(sql);
    // The two kinds of failure differ. An exception from binding leaves the loop, and batch_write
    // rolls back the whole batch; a failed step is ignored and the loop goes on with the next row.
    batch_write(*impl.conn, [&] {
      for (const auto& row : rows) {
        if (bind_row(statement, row)) {
          step_ignoring_result(statement);
        }
      }
    });
  });
}

std::vector<std::string> read_texts(SQLite::Statement& query) {
  return collect_rows<std::string>(query, [](SQLite::Statement& row) { return read_text(row, 0); });
}

}  // namespace

std::optional<std::string> Store::kv_get(const std::string& key) {
  // A failed read gives the same empty answer as a missing key, so a caller must not take it as
  // proof that the key was never set.
  return locked_query(*impl_, std::optional<std::string>{}, [&](StatementCache& sql) -> std::optional<std::string> {
    auto& query = sql.get("SELECT v FROM kv WHERE k=?");
    SQLite::bind(query, key);
    if (!next_row(query)) {
      return std::nullopt;
    }
    return read_text(query, 0);
  });
}

std::expected<void, std::string> Store::kv_set(const std::string& key, const std::string& value) {
  // The replacement relies on k being the primary key: an existing row with that key is removed
  // and the new one takes its place in the same statement.
  return checked_write_row(*impl_, "INSERT OR REPLACE INTO kv VALUES(?,?)", key,
                           [&](SQLite::Statement& statement) { SQLite::bind(statement, key, value); });
}

std::expected<void, std::string> Store::kv_del(const std::string& key) {
  // Deleting a key that is not there also ends in SQLITE_DONE and counts as success.
  return checked_write_row(*impl_, "DELETE FROM kv WHERE k=?", key,
                           [&](SQLite::Statement& statement) { SQLite::bind(statement, key); });
}

std::vector<std::pair<std::string, std::string>> Store::kv_list(const std::string& prefix) {
  using Entry = std::pair<std::string, std::string>;
  return locked_query(*impl_, std::vector<Entry>{}, [&](StatementCache& sql) {
    auto& query = sql.get("SELECT k,v FROM kv WHERE k LIKE ? ORDER BY k");
    // The wildcard is added to the bound value, not to the SQL, so every prefix shares one cached
    // statement.
    SQLite::bind(query, prefix + "%");
    return collect_rows<Entry>(query, [](SQLite::Statement& row) -> std::optional<Entry> {
      auto columns = read_columns<std::string, std::string>(row);
      if (!columns) {
        return std::nullopt;
      }
      // Bound by non-const reference so that the strings can be moved out of the row's tuple.
      auto& [key, value] = *columns;
      return Entry{std::move(key), std::move(value)};
    });
  });
}

void Store::insert_feed(std::int64_t ts, const std::string& kind, const std::string& sym, const std::string& data) {
  write_row(*impl_, "INSERT INTO feed(ts,kind,sym,data) VALUES(?,?,?,?)",
            [&](SQLite::Statement& statement) { SQLite::bind(statement, ts, kind, sym, data); });
}

std::vector<std::string> Store::recent_feed(const std::string& kind, std::int64_t since, std::int64_t limit) {
  return locked_query(*impl_, std::vector<std::string>{}, [&](StatementCache& sql) {
    // Newest first, so the limit cuts off the oldest matches. SQLite treats a negative limit as no
    // limit.
    auto& query = sql.get("SELECT data FROM feed WHERE kind=? AND ts>=? ORDER BY ts DESC LIMIT ?");
    SQLite::bind(query, kind, since, limit);
    return read_texts(query);
  });
}

std::vector<std::string> Store::feed_range(const std::string& kind, const std::string& sym, std::int64_t from,
                                           std::int64_t to) {
  return locked_query(*impl_, std::vector<std::string>{}, [&](StatementCache& sql) {
    // The range is half-open: with from 100 and to 200, a row at 100 is returned and one at 200 is
    // not, so adjoining ranges share no row.
    auto& query = sql.get("SELECT data FROM feed WHERE kind=? AND sym=? AND ts>=? AND ts<? ORDER BY ts");
    SQLite::bind(query, kind, sym, from, to);
    return read_texts(query);
  });
}

std::vector<std::string> Store::feed_for_symbol(const std::string& kind, const std::string& sym,
                                                const std::optional<FeedFilter>& filter, std::int64_t limit) {
  const FeedFilter texts = filter.value_or(FeedFilter{});
  return locked_query(*impl_, std::vector<std::string>{}, [&](StatementCache& sql) {
    // With exclude "a" and unless "b", data "xa" is dropped, while "x" and "xab" are kept. instr
    // compares case-sensitively, unlike the LIKE in kv_list.
    auto& query = sql.get(
        "SELECT data FROM feed WHERE kind=? AND sym=? AND (?='' OR instr(data, ?)=0 OR instr(data, ?)>0) "
        "ORDER BY ts DESC LIMIT ?");
    // exclude is bound twice because each plain question mark is a parameter of its own; the order
    // must follow the SQL.
    SQLite::bind(query, kind, sym, texts.exclude, texts.exclude, texts.unless, limit);
    return read_texts(query);
  });
}

std::vector<std::pair<std::int64_t, std::string>> Store::feed_rows_since(const std::string& kind, std::int64_t since) {
  using Entry = std::pair<std::int64_t, std::string>;
  return locked_query(*impl_, std::vector<Entry>{}, [&](StatementCache& sql) {
    // The rowid is the handle that update_feed_row and delete_feed_row take. The table declares no
    // integer primary key, so a VACUUM may renumber its rows; do not keep these ids for long.
    auto& query = sql.get("SELECT rowid, data FROM feed WHERE kind=? AND ts>=? ORDER BY ts");
    SQLite::bind(query, kind, since);
    return collect_rows<Entry>(query, [](SQLite::Statement& row) -> std::optional<Entry> {
      auto columns = read_columns<std::int64_t, std::string>(row);
      if (!columns) {
        return std::nullopt;
      }
      auto& [rowid, data] = *columns;
      return Entry{rowid, std::move(data)};
    });
  });
}

std::int64_t Store::count_feed(const std::string& kind, std::int64_t from, std::int64_t to) {
  return locked_query(*impl_, std::int64_t{0}, [&](StatementCache& sql) -> std::int64_t {
    auto& query = sql.get("SELECT COUNT(*) FROM feed WHERE kind=? AND ts>=? AND ts<?");
    SQLite::bind(query, kind, from, to);
    // A count of zero can also mean that the query failed.
    return next_row(query) ? read_integer(query, 0).value_or(0) : 0;
  });
}

void Store::update_feed_row(std::int64_t rowid, const std::string& data) {
  // The new data is bound first and the rowid second, as in the SQL. A rowid that no longer exists
  // changes nothing and is not reported.
  write_row(*impl_, "UPDATE feed SET data=? WHERE rowid=?",
            [&](SQLite::Statement& statement) { SQLite::bind(statement, data, rowid); });
}

void Store::delete_feed_row(std::int64_t rowid) {
  write_row(*impl_, "DELETE FROM feed WHERE rowid=?",
            [&](SQLite::Statement& statement) { SQLite::bind(statement, rowid); });
}

void Store::prune_feed(std::int64_t cutoff) {
  // A row exactly at the cutoff stays. Rows of every kind and symbol are deleted.
  write_row(*impl_, "DELETE FROM feed WHERE ts<?",
            [&](SQLite::Statement& statement) { SQLite::bind(statement, cutoff); });
}

void Store::save_oi(const OiPoint& point) {
  if (!storable(point)) {
    return;
  }
  // The primary key is (sym, ex, ts), so saving the same symbol, venue and time again overwrites
  // the earlier values.
  write_row(*impl_, "INSERT OR REPLACE INTO oi VALUES(?,?,?,?,?)",
            [&](SQLite::Statement& statement) { bind_oi(statement, point); });
}

void Store::save_oi_batch(std::span<const OiPoint> points) {
  write_batch(*impl_, "INSERT OR REPLACE INTO oi VALUES(?,?,?,?,?)", points,
              [](SQLite::Statement& insert, const OiPoint& point) {
                if (!storable(point)) {
                  // Returning false skips this point only; the rest of the batch is still written.
                  // If two points share a key, the later one in the span wins.
                  return false;
                }
                bind_oi(insert, point);
                return true;
              });
}

std::vector<OiPoint> Store::load_oi(const std::string& symbol, std::int64_t from) {
  return locked_query(*impl_, std::vector<OiPoint>{}, [&](StatementCache& sql) {
    // Repeats the storable() test in SQL. Rows of different venues come back mixed in one time
    // order, told apart only by their exchange field.
    auto& query = sql.get("SELECT ts,ex,usd,base FROM oi WHERE sym=? AND ts>=? AND usd>0 AND base>0 ORDER BY ts");
    SQLite::bind(query, symbol, from);
    return collect_rows<OiPoint>(query, [&](SQLite::Statement& row) -> std::optional<OiPoint> {
      const auto columns = read_columns<std::int64_t, types::VenueId, double, double>(row);
      if (!columns) {
        return std::nullopt;
      }
      const auto& [ts, venue, usd, base] = *columns;
      // The symbol comes from the argument, as the query matches it exactly and does not select
      // it.
      return OiPoint{.ts = ts, .exchange = venue, .symbol = symbol, .usd = usd, .base = base};
    });
  });
}

std::vector<OiPoint> Store::oi_series(const std::string& symbol, std::int64_t from, bool clean) {
  if (!clean) {
    return load_oi(symbol, from);
  }
  // Starts the read 259200000 ms (72 * 3600000) early: for from 300000000 it loads points from
  // 40800000 on.
  auto points = load_oi(symbol, types::sat_sub(from, oi_clean_context_ms));
  clean_oi_series(points);
  // Has to follow the cleaning. Dropping the earlier points first would leave the start of the
  // series without its context.
  std::erase_if(points, [&](const OiPoint& point) { return point.ts < from; });
  return points;
}

std::vector<OiPoint> Store::load_oi_cleaned(const std::string& symbol, std::int64_t from) {
  return oi_series(symbol, from, /*clean=*/true);
}

void Store::save_funding(const FundingPoint& point) {
  write_row(*impl_, "INSERT OR REPLACE INTO funding VALUES(?,?,?,?,?,?,?,?)",
            [&](SQLite::Statement& statement) { bind_funding(statement, point); });
}

void Store::insert_funding_batch(std::span<const FundingPoint> points) {
  // OR IGNORE skips a row whose (sym, ex, ts) is already stored, so of two such points in one
  // batch the first wins, the opposite of save_oi_batch.
  write_batch(*impl_, "INSERT OR IGNORE INTO funding VALUES(?,?,?,?,?,?,?,?)", points,
              [](SQLite::Statement& insert, const FundingPoint& point) {
                bind_funding(insert, point);
                return true;
              });
}

std::vector<FundingPoint> Store::load_funding(const std::string& symbol, std::int64_t from) {
  return locked_query(*impl_, std::vector<FundingPoint>{}, [&](StatementCache& sql) {
    auto& query =
        sql.get("SELECT ts,ex,rate,next_ts,pred,interval_h,mark FROM funding WHERE sym=? AND ts>=? ORDER BY ts");
    SQLite::bind(query, symbol, from);
    return collect_rows<FundingPoint>(query, [&](SQLite::Statement& row) -> std::optional<FundingPoint> {
      const auto columns =
          read_columns<std::int64_t, types::VenueId, double, std::int64_t, std::optional<double>, double, double>(row);
      if (!columns) {
        return std::nullopt;
      }
      const auto& [ts, venue, rate, next_ts, predicted, interval_h, mark] = *columns;
      return FundingPoint{.ts = ts,
                          .exchange = venue,
                          .symbol = symbol,
                          .rate = rate,
                          .next_ts = next_ts,
                          .predicted = predicted,
                          .interval_h = interval_h,
                          .mark = mark};
    });
  });
}

void Store::save_positioning(const std::string& symbol, const types::PositioningPoint& point) {
  // One row is kept per symbol and time; unlike open interest and funding, the key has no venue.
  write_row(*impl_, "INSERT OR REPLACE INTO positioning VALUES(?,?,?,?,?,?)", [&](SQLite::Statement& statement) {
    SQLite::bind(statement, point.ts, symbol, point.gls, point.tpl, point.tal, point.taker);
  });
}

void Store::save_candles(const std::string& sym, const std::string& ivl, std::span<const LiveCandle> candles) {
  // The key is (sym, ivl, t), so saving a candle again with the same open time overwrites it, as
  // an unfinished candle's later state needs.
  write_batch(*impl_, "INSERT OR REPLACE INTO candles VALUES(?,?,?,?,?,?,?,?,?)", candles,
              [&](SQLite::Statement& insert, const LiveCandle& candle) {
                SQLite::bind(insert, sym, ivl, candle.t, candle.o, candle.h, candle.l, candle.c, candle.v, candle.tb);
                return true;
              });
}

std::vector<LiveCandle> Store::load_candles(const std::string& sym, const std::string& ivl, std::int64_t from,
                                            std::int64_t to) {
  return locked_query(*impl_, std::vector<LiveCandle>{}, [&](StatementCache& sql) {
    // Half-open like the feed ranges: a candle whose t equals to is left out.
    auto& query = sql.get("SELECT t,o,h,l,c,v,tb FROM candles WHERE sym=? AND ivl=? AND t>=? AND t<? ORDER BY t");
    SQLite::bind(query, sym, ivl, from, to);
    return collect_rows<LiveCandle>(query, [](SQLite::Statement& row) -> std::optional<LiveCandle> {
      const auto columns =
          read_columns<std::int64_t, double, double, double, double, double, std::optional<double>>(row);
      if (!columns) {
        return std::nullopt;
      }
      const auto& [t, open, high, low, close, volume, taker_buy] = *columns;
      return LiveCandle{
          .t = t, .o = open, .h = high, .l = low, .c = close, .v = volume, .tb = taker_buy.value_or(0.0)};
    });
  });
}

std::optional<std::int64_t> Store::listing_start(const std::string& sym, const std::string& ivl) {
  return locked_query(*impl_, std::optional<std::int64_t>{}, [&](StatementCache& sql) -> std::optional<std::int64_t> {
    auto& query = sql.get("SELECT listing_start FROM candle_meta WHERE sym=? AND ivl=?");
    SQLite::bind(query, sym, ivl);
    // No row, a row with a NULL start and a failed read all come back as an absent value.
    if (!next_row(query)) {
      return std::nullopt;
    }
    return read_integer(query, 0);
  });
}

void Store::set_listing_start(const std::string& sym, const std::string& ivl, std::int64_t time) {
  write_row(*impl_, "INSERT OR REPLACE INTO candle_meta VALUES(?,?,?)",
            [&](SQLite::Statement& statement) { SQLite::bind(statement, sym, ivl, time); });
}

bool Store::has_candle_range(const std::string& sym, const std::string& ivl, std::int64_t from, std::int64_t to) {
  return locked_query(*impl_, false, [&](StatementCache& sql) {
    // One stored row has to cover the whole request, which works because add_candle_range joins
    // touching rows. With [100,300] stored, 150 to 250 is covered; rows [100,200] and [200,300]
    // kept apart would each fail the test.
    auto& query = sql.get("SELECT 1 FROM candle_ranges WHERE sym=? AND ivl=? AND a<=? AND b>=? LIMIT 1");
    SQLite::bind(query, sym, ivl, from, to);
    return next_row(query);
  });
}

void Store::add_candle_range(const std::string& sym, const std::string& ivl, std::int64_t from, std::int64_t to) {
  using Range = std::pair<std::int64_t, std::int64_t>;
  locked_write(*impl_, [&](StatementCache& sql) {
    // lo and hi grow to cover every touching range, after which one row replaces them all. With
    // [0,100] and [200,300] stored, adding [100,200] touches both, removes them and stores
    // [0,300].
    std::int64_t lo = from;
    std::int64_t hi = to;
    try {
      auto& touching = sql.get("SELECT a,b FROM candle_ranges WHERE sym=? AND ivl=? AND a<=? AND b>=?");
      // Bound as to, then from: a stored range touches the new one when it starts no later than
      // the new end and ends no earlier than the new start.
      SQLite::bind(touching, sym, ivl, to, from);
      for (const auto& [a, b] : collect_rows<Range>(touching, read_integer_pair)) {
        lo = std::min(lo, a);
        hi = std::max(hi, b);
      }
    } catch (const std::runtime_error&) {
      // A failed read merges nothing; the new range is still stored.
    }
    try {
      auto& remove = sql.get("DELETE FROM candle_ranges WHERE sym=? AND ivl=? AND a<=? AND b>=?");
      // Uses the same bounds as the select, not lo and hi, so both statements pick rows by the
      // same test.
      SQLite::bind(remove, sym, ivl, to, from);
      step_ignoring_result(remove);
    } catch (const std::runtime_error&) {
    }
    // The table has no unique key, so the INSERT never replaces a row; the delete above is what
    // prevents leftovers of the merged ranges.
    auto& insert = sql.get("INSERT INTO candle_ranges VALUES(?,?,?,?)");
    SQLite::bind(insert, sym, ivl, lo, hi);
    step_ignoring_result(insert);
  });
}

void Store::insert_liquidation(std::int64_t ts, const std::string& symbol, int side, double px, double qty) {
  // The usd value is worked out here, so px 200 and qty 0.5 store 100, and ex is fixed at 0. The
  // table has no unique key, so reporting the same liquidation twice stores two rows.
  write_row(*impl_, "INSERT INTO liqs(ts,sym,side,px,qty,usd,ex) VALUES(?,?,?,?,?,?,0)",
            [&](SQLite::Statement& statement) { SQLite::bind(statement, ts, symbol, side, px, qty, px * qty); });
}

std::vector<LiqRow> Store::load_liquidations(const std::string& symbol, std::int64_t from) {
  return locked_query(*impl_, std::vector<LiqRow>{}, [&](StatementCache& sql) {
    // When more rows match, the newest are the ones cut off, so a full result may end well before
    // the present.
    auto& query = sql.get("SELECT ts,side,px,qty,usd FROM liqs WHERE sym=? AND ts>=? ORDER BY ts LIMIT 20000");
    SQLite::bind(query, symbol, from);
    return collect_rows<LiqRow>(query, [](SQLite::Statement& row) -> std::optional<LiqRow> {
      const auto columns = read_columns<std::int64_t, bool, double, double, double>(row);
      if (!columns) {
        return std::nullopt;
      }
      const auto& [ts, side, px, qty, usd] = *columns;
      return LiqRow{.ts = ts, .px = px, .qty = qty, .side = side, .usd = usd};
    });
  });
}

void Store::prune_liqs(std::int64_t cutoff) {
  // Strictly older rows go, for all symbols; one at the cutoff stays.
  write_row(*impl_, "DELETE FROM liqs WHERE ts<?",
            [&](SQLite::Statement& statement) { SQLite::bind(statement, cutoff); });
}

std::expected<void, std::string> Store::prune(std::int64_t trade_cutoff, std::int64_t oi_cutoff,
                                              std::int64_t funding_cutoff) {
  // bigtrades shares the trade cutoff and positioning the open-interest one. The order matters on
  // failure: each delete commits by itself, so those before the failing one stay done.
  const std::pair<const char*, std::int64_t> deletes[] = {
      {"DELETE FROM trades WHERE ts<?", trade_cutoff},    {"DELETE FROM bigtrades WHERE ts<?", trade_cutoff},
      {"DELETE FROM oi WHERE ts<?", oi_cutoff},           {"DELETE FROM positioning WHERE ts<?", oi_cutoff},
      {"DELETE FROM funding WHERE ts<?", funding_cutoff},
  };
  // One lock spans all five deletes, so other queries on this store wait until the last has
  // finished.
  ConnectionLock lock(*impl_);
  for (const auto& [text, cutoff] : deletes) {
    try {
      auto& remove = lock.statements().get(text);
      remove.bind(1, cutoff);
      // exec throws when the delete fails, unlike the try calls used above, and that is how the
      // error text reaches the caller.
      remove.exec();
    } catch (const std::runtime_error& e) {
      return std::unexpected(std::string(e.what()));
    }
  }
  return {};
}

}  // namespace kestrune::store
