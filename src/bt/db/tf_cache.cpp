/*
 * Serves bars of a timeframe by combining cached rows with bars folded from stored minutes.
 * load_tf_candles drives the work: it reads the cached whole bars, lets missing_bar_ranges find
 * the gaps, has fold_missing build and cache them, and last adds the bar still in progress.
 * Caching depends on the coverage of the minutes, so a bar folded over a gap in them is returned
 * but not stored, and is folded again on the next load. Errors are passed up as they come, and no
 * partial result is returned.
 */
#include "bt/db/tf_cache.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <ranges>

#include "bt/db/candle_store.hpp"
#include "bt/db/guard.hpp"
#include "bt/db/rows.hpp"

namespace kestrune::bt::db {
namespace {

// The whole bar must fit in a single range: a five-minute bar at 600,000 needs one that starts by
// 600,000 and ends at 900,000 or later. Two ranges that only meet inside the bar don't count.
bool inside_one_range(std::span<const TimeRange> coverage, std::int64_t open_time, std::int64_t tf_ms) {
  return std::ranges::any_of(coverage, [&](const TimeRange& range) {
    return range.start_ms <= open_time && open_time + tf_ms <= range.end_ms;
  });
}

std::expected<std::vector<Candle>, std::string> read_cached_bars(Connection& conn, std::string_view symbol,
                                                                 std::string_view source, std::int64_t tf_ms,
                                                                 std::int64_t from, std::int64_t cut) {
  return guarded(conn, [&] {
    auto& query = conn.statements().get(
        "SELECT open_time,o,h,l,c,volume,quote_volume,taker_buy_base,taker_buy_quote,trades FROM candles_tf "
        "WHERE symbol=?1 AND source=?2 AND tf=?3 AND open_time>=?4 AND open_time<?5 ORDER BY open_time");
    query.bind(1, std::string(symbol));
    query.bind(2, std::string(source));
    query.bind(3, tf_ms);
    query.bind(4, from);
    query.bind(5, cut);
    return read_candle_rows(query);
  });
}

// Folds the missing runs and caches what is whole and covered, inside one savepoint.
std::expected<std::vector<Candle>, std::string> fold_missing(Connection& conn, std::string_view symbol,
                                                             std::string_view source, std::int64_t tf_ms,
                                                             const std::vector<TimeRange>& missing) {
  std::vector<Candle> built;
  // Minutes are loaded run by run, so stretches already cached are not read again.
  for (const auto& run : missing) {
    auto bars = build_tf_from_1m(conn, symbol, source, run.start_ms, run.end_ms, tf_ms);
    if (!bars) {
      return std::unexpected(std::move(bars.error()));
    }
    built.insert(built.end(), bars->begin(), bars->end());
  }
  // With no bar to write, the coverage lookup and the savepoint are skipped.
  if (built.empty()) {
    return built;
  }
  auto coverage = load_coverage(conn, symbol, source);
  if (!coverage) {
    return std::unexpected(std::move(coverage.error()));
  }
  // A savepoint, unlike BEGIN, also works when the caller already has a transaction open on this
  // connection.
  auto savepoint = guarded(conn, [&] { conn.db().exec("SAVEPOINT tf_cache"); });
  if (!savepoint) {
    return std::unexpected(std::move(savepoint.error()));
  }
  if (auto written = insert_cached_tf_bars(conn, built, *coverage, symbol, source, tf_ms); !written) {
    // ROLLBACK TO undoes the writes but leaves the savepoint open, so RELEASE must follow to close
    // it. tryExec returns a code instead of throwing, so the write's own error is the one
    // reported.
    conn.db().tryExec("ROLLBACK TO tf_cache");
    conn.db().tryExec("RELEASE tf_cache");
    return std::unexpected(std::move(written.error()));
  }
  // Outside a transaction this RELEASE is the commit and can fail by itself; the writes are then
  // undone in the same way.
  if (auto released = guarded(conn, [&] { conn.db().exec("RELEASE tf_cache"); }); !released) {
    conn.db().tryExec("ROLLBACK TO tf_cache");
    conn.db().tryExec("RELEASE tf_cache");
    return std::unexpected(std::move(released.error()));
  }
  return built;
}

}  // namespace

std::expected<std::unordered_set<std::int64_t>, std::string> cached_tf_open_times(Connection& conn,
                                                                                  std::string_view symbol,
                                                                                  std::string_view source,
                                                                                  std::int64_t tf_ms,
                                                                                  std::int64_t from, std::int64_t to) {
  return guarded(conn, [&] {
    auto& query = conn.statements().get(
        "SELECT open_time FROM candles_tf WHERE symbol=?1 AND source=?2 AND tf=?3 AND open_time>=?4 AND "
        "open_time<?5");
    query.bind(1, std::string(symbol));
    query.bind(2, std::string(source));
    query.bind(3, tf_ms);
    query.bind(4, from);
    query.bind(5, to);
    std::unordered_set<std::int64_t> open_times;
    while (query.executeStep()) {
      open_times.insert(column_i64(query, 0));
    }
    return open_times;
  });
}

std::vector<TimeRange> missing_bar_ranges(const std::unordered_set<std::int64_t>& cached, std::int64_t from,
                                          std::int64_t to, std::int64_t tf_ms) {
  std::vector<TimeRange> missing;
  // With bars of 300,000, from 0 to 1,500,000 and only 300,000 cached, the result is [0, 300,000)
  // and [600,000, 1,500,000). tf_ms must be above zero or the loop would not advance. The last run
  // ends on a bar's end, so it passes `to` when `to` is off the grid.
  for (auto t = bar_start(from, tf_ms); t < to; t += tf_ms) {
    const auto end = t + tf_ms;
    if (cached.contains(t)) {
      continue;
    }
    // A missing bar that starts where the last run ends extends it, so neighbours are later folded
    // with one load.
    if (!missing.empty() && missing.back().end_ms == t) {
      missing.back().end_ms = end;
    } else {
      missing.push_back({.start_ms = t, .end_ms = end});
    }
  }
  return missing;
}

std::expected<std::vector<Candle>, std::string> build_tf_from_1m(Connection& conn, std::string_view symbol,
                                                                 std::string_view source, std::int64_t from,
                                                                 std::int64_t to, std::int64_t tf_ms) {
  auto minutes = load_1m_candles(conn, symbol, source, from, to);
  if (!minutes) {
    return std::unexpected(std::move(minutes.error()));
  }
  return aggregate_bars(*minutes, tf_ms, to);
}

std::expected<void, std::string> insert_cached_tf_bars(Connection& conn, std::span<const Candle> bars,
                                                       std::span<const TimeRange> coverage, std::string_view symbol,
                                                       std::string_view source, std::int64_t tf_ms) {
  return guarded(conn, [&] {
    auto& insert = conn.statements().get(
        "INSERT OR REPLACE INTO candles_tf(symbol,source,tf,open_time,o,h,l,c,volume,quote_volume,"
        "taker_buy_base,taker_buy_quote,trades) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13)");
    // No transaction is opened here, so a failure midway can leave earlier rows written;
    // fold_missing wraps the call in a savepoint for that reason. A bar outside the coverage is
    // skipped without an error.
    for (const auto& bar : bars) {
      if (!inside_one_range(coverage, bar.open_time, tf_ms)) {
        continue;
      }
      insert_tf_bar(insert, symbol, source, tf_ms, bar);
    }
  });
}

std::expected<std::vector<Candle>, std::string> load_tf_candles(Connection& conn, std::string_view symbol,
                                                                std::string_view source, std::int64_t from,
                                                                std::int64_t to, std::int64_t tf_ms) {
  // Timeframes up to one minute gain nothing from the cache and come straight from the minutes.
  if (tf_ms <= minute_ms) {
    return build_tf_from_1m(conn, symbol, source, from, to, tf_ms);
  }
  // An unaligned start (the reveal passes cursor - 20 bars) would fold, and could cache, a part of a bar.
  from = bar_start(from, tf_ms);
  // Start of the bar that holds `to`, and so the line between whole bars and the unfinished one.
  // With to = 1,000,000 and bars of 300,000 it is 900,000: bars starting earlier have ended.
  const auto cut = bar_start(to, tf_ms);
  std::vector<Candle> result;
  if (from < cut) {
    auto cached = read_cached_bars(conn, symbol, source, tf_ms, from, cut);
    if (!cached) {
      return std::unexpected(std::move(cached.error()));
    }
    result = std::move(*cached);
    // The starts are taken from the bars just read, which saves a second query for them.
    std::unordered_set<std::int64_t> cached_starts;
    for (const auto& bar : result) {
      cached_starts.insert(bar.open_time);
    }
    auto built = fold_missing(conn, symbol, source, tf_ms, missing_bar_ranges(cached_starts, from, cut, tf_ms));
    if (!built) {
      return std::unexpected(std::move(built.error()));
    }
    if (!built->empty()) {
      result.insert(result.end(), built->begin(), built->end());
      // Folded bars were appended after the cached ones and may belong between them. No start
      // occurs in both groups, since only missing starts were folded.
      std::ranges::stable_sort(result, {}, &Candle::open_time);
    }
  }
  const auto start = std::max(from, cut);
  // True once at least one minute of the last bar has closed. With a cut of 900,000, to = 960,000
  // passes and 950,000 does not. When `to` is itself a bar start, nothing is unfinished and this
  // is skipped.
  if (start <= to - minute_ms) {
    auto unfinished = build_tf_from_1m(conn, symbol, source, start, to, tf_ms);
    if (!unfinished) {
      return std::unexpected(std::move(unfinished.error()));
    }
    for (const auto& bar : *unfinished) {
      // This bar goes only into the result, not through insert_cached_tf_bars, because more
      // minutes will still change it.
      if (bar.open_time == cut) {
        result.push_back(bar);
      }
    }
  }
  return result;
}

}  // namespace kestrune::bt::db
