/*
 * Stores encoded snapshots in one table and, in a second, the time ranges over which each symbol
 * was recorded with a given mask. store_snapshot and prune_snapshots change both tables in one
 * transaction, so the ranges keep step with the rows. Ranges are kept per exact mask;
 * load_snapshot_ranges picks the masks that hold the wanted groups and joins their ranges while
 * reading. load_snapshot_at finds a row through SQL and decodes it afterwards, outside guarded.
 */
#include "bt/db/snapshots.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>

#include "bt/db/guard.hpp"
#include "bt/db/rows.hpp"

namespace kestrune::bt::db {
namespace {

// Needed for MIN and MAX, which give NULL over an empty table; a plain read would not tell that
// from a time of 0.
std::optional<std::int64_t> optional_i64(SQLite::Statement& row, int column) {
  if (row.getColumn(column).isNull()) {
    return std::nullopt;
  }
  return column_i64(row, column);
}

// A blob or a text as its bytes; any other kind of value as none, which then fails to decode.
std::string_view column_bytes(SQLite::Statement& row, int column) {
  // The view points into SQLite's own memory and holds only until the statement is stepped or
  // reset, so a caller must copy the bytes before that.
  const auto value = row.getColumn(column);
  if (!value.isBlob() && !value.isText()) {
    return {};
  }
  return {static_cast<const char*>(value.getBlob()), static_cast<std::size_t>(value.getBytes())};
}

}  // namespace

std::expected<void, std::string> store_snapshot(Connection& conn, std::string_view symbol, std::int64_t ts,
                                                const Data& data) {
  // Mask and bytes need no database, so they are made before the transaction opens.
  const auto mask = snapshot_mask_of(data);
  const auto bytes = encode_snapshot(data);
  return guarded(conn, [&] {
    in_transaction(conn.db(), [&] {
      auto& insert = conn.statements().get("INSERT OR REPLACE INTO snapshots(symbol,ts,mask,data) VALUES (?1,?2,?3,?4)");
      insert.bind(1, std::string(symbol));
      insert.bind(2, ts);
      insert.bind(3, mask);
      insert.bind(4, bytes.data(), static_cast<int>(bytes.size()));
      insert.exec();
      // A failed lookup throws and rolls back: a new range of one instant under a start that already exists would
      // replace, and so shrink, that range.
      auto& lookup = conn.statements().get(
          "SELECT start_ts FROM snapshot_ranges WHERE symbol=?1 AND mask=?2 AND end_ts>=?3 AND start_ts<=?4 "
          "ORDER BY start_ts DESC LIMIT 1");
      // Looks for a range that the new instant touches. With ts = 5,000,000 it must end at
      // 3,800,000 or later and start by 5,000,000; of several, the one starting last wins. A range
      // that starts after ts is not stretched backwards: the older snapshot gets its own range,
      // and load_snapshot_ranges joins the two when they lie close enough.
      lookup.bind(1, std::string(symbol));
      lookup.bind(2, mask);
      lookup.bind(3, ts - snapshot_range_gap_ms);
      lookup.bind(4, ts);
      std::optional<std::int64_t> start;
      if (lookup.executeStep()) {
        start = column_i64(lookup, 0);
      }
      // Ends the read before the same table is changed; the start has already been copied out.
      lookup.reset();
      if (start) {
        // MAX keeps the end when a snapshot arrives late: a range ending at 6,000,000 is not cut
        // back by ts = 5,000,000.
        auto& extend = conn.statements().get(
            "UPDATE snapshot_ranges SET end_ts=MAX(end_ts,?4) WHERE symbol=?1 AND mask=?2 AND start_ts=?3");
        extend.bind(1, std::string(symbol));
        extend.bind(2, mask);
        extend.bind(3, *start);
        extend.bind(4, ts);
        extend.exec();
      } else {
        auto& begin = conn.statements().get(
            "INSERT OR REPLACE INTO snapshot_ranges(symbol,mask,start_ts,end_ts) VALUES (?1,?2,?3,?3)");
        begin.bind(1, std::string(symbol));
        begin.bind(2, mask);
        begin.bind(3, ts);
        begin.exec();
      }
    });
  });
}

std::expected<void, std::string> prune_snapshots(Connection& conn, std::int64_t cutoff) {
  return guarded(conn, [&] {
    in_transaction(conn.db(), [&] {
      // Every range that holds the cutoff would start there once clamped, and they would clash on the key; all
      // but the one ending last lie inside it from the cutoff on.
      const char* steps[] = {
          "DELETE FROM snapshots WHERE ts < ?1",
          "DELETE FROM snapshot_ranges WHERE end_ts < ?1",
          "DELETE FROM snapshot_ranges WHERE start_ts <= ?1 AND end_ts >= ?1 AND EXISTS (SELECT 1 FROM "
          "snapshot_ranges AS later WHERE later.symbol = snapshot_ranges.symbol AND later.mask = snapshot_ranges.mask "
          "AND later.start_ts <= ?1 AND later.end_ts >= ?1 AND (later.end_ts > snapshot_ranges.end_ts OR "
          "(later.end_ts = snapshot_ranges.end_ts AND later.start_ts > snapshot_ranges.start_ts)))",
          "UPDATE snapshot_ranges SET start_ts = ?1 WHERE start_ts < ?1 AND end_ts >= ?1",
      };
      // The order matters: the last step can move starts to the cutoff only after the third has
      // left one range per symbol and mask. With a cutoff of 100, [50,120] and [80,150] become
      // [100,150]: the first is deleted, the second clamped. If both end together, the later start
      // stays.
      for (const char* sql : steps) {
        auto& step = conn.statements().get(sql);
        step.bind(1, cutoff);
        step.exec();
      }
    });
  });
}

std::expected<SnapshotStats, std::string> snapshot_stats(Connection& conn) {
  return guarded(conn, [&] {
    auto& query = conn.statements().get("SELECT COUNT(*), COUNT(DISTINCT symbol), MIN(ts), MAX(ts) FROM snapshots");
    // An aggregate without GROUP BY gives exactly one row, even over an empty table, so the result
    // of the step needs no check.
    query.executeStep();
    return SnapshotStats{.snapshots = column_i64(query, 0),
                         .coins = column_i64(query, 1),
                         .first_ts = optional_i64(query, 2),
                         .last_ts = optional_i64(query, 3)};
  });
}

std::expected<std::optional<Snapshot>, std::string> load_snapshot_at(Connection& conn, std::string_view symbol,
                                                                    std::int64_t t, std::int64_t max_age) {
  auto found = guarded(conn, [&]() -> std::optional<std::pair<std::int64_t, std::string>> {
    auto& query = conn.statements().get(
        "SELECT ts,data FROM snapshots WHERE symbol=?1 AND ts<=?2 AND ts>=?3 ORDER BY ts DESC LIMIT 1");
    query.bind(1, std::string(symbol));
    query.bind(2, t);
    // Both ends count: t = 10,000,000 with max_age = 600,000 accepts times from 9,400,000 to
    // 10,000,000.
    query.bind(3, t - max_age);
    if (!query.executeStep()) {
      return std::nullopt;
    }
    // The bytes are copied into a string because they are decoded after the statement's row is no
    // longer theirs to rely on.
    return std::pair{column_i64(query, 0), std::string(column_bytes(query, 1))};
  });
  if (!found) {
    return std::unexpected(std::move(found.error()));
  }
  // The outer layer tells a failed query, the inner one a window without a snapshot; the latter is
  // a success without a value.
  if (!*found) {
    return std::nullopt;
  }
  auto data = decode_snapshot((*found)->second);
  if (!data) {
    return std::unexpected(std::move(data.error()));
  }
  return Snapshot{.ts = (*found)->first, .data = std::move(*data)};
}

std::expected<std::map<std::string, std::vector<SnapshotRange>>, std::string> load_snapshot_ranges(
    Connection& conn, SnapshotMask wanted) {
  return guarded(conn, [&] {
    // A range qualifies when its mask has all wanted bits, whatever else it has: wanted 3 takes
    // masks 3 and 7 but not 1. Wanted 0 takes every range.
    auto& query = conn.statements().get(
        "SELECT symbol,start_ts,end_ts FROM snapshot_ranges WHERE (mask & ?1) = ?1 ORDER BY symbol,start_ts");
    query.bind(1, wanted);
    std::map<std::string, std::vector<SnapshotRange>> out;
    while (query.executeStep()) {
      auto& ranges = out[column_text(query, 0)];
      const SnapshotRange range{.start_ts = column_i64(query, 1), .end_ts = column_i64(query, 2)};
      // Works only because rows come in start order within a symbol. [0, 600,000] and [1,800,000,
      // 2,400,000] join, as 600,000 + 1,200,000 reaches 1,800,000; a start one millisecond later
      // would stay apart. Ranges of different masks may overlap or nest, so the larger end is
      // kept.
      if (!ranges.empty() && ranges.back().end_ts + snapshot_range_gap_ms >= range.start_ts) {
        ranges.back().end_ts = std::max(ranges.back().end_ts, range.end_ts);
      } else {
        ranges.push_back(range);
      }
    }
    return out;
  });
}

}  // namespace kestrune::bt::db
