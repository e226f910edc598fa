/*
 * Keeps, for each symbol and key, the list of time ranges already stored, and works out which
 * parts of a wanted window are still missing. add_coverage reads the list with load_coverage,
 * appends the new range, joins it with merge_ranges and rewrites the rows of that pair.
 * merge_ranges and coverage_gaps work on vectors alone; coverage_gaps relies on the start order
 * that the other two deliver.
 */
#include "bt/db/coverage.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>

#include "bt/db/guard.hpp"
#include "bt/db/rows.hpp"

namespace kestrune::bt::db {

std::expected<std::vector<TimeRange>, std::string> load_coverage(Connection& conn, std::string_view symbol,
                                                                 std::string_view key) {
  return guarded(conn, [&] {
    auto& query = conn.statements().get(
        "SELECT start_ms, end_ms FROM candle_coverage WHERE symbol=?1 AND source=?2 ORDER BY start_ms");
    query.bind(1, std::string(symbol));
    query.bind(2, std::string(key));
    std::vector<TimeRange> ranges;
    while (query.executeStep()) {
      ranges.push_back({.start_ms = column_i64(query, 0), .end_ms = column_i64(query, 1)});
    }
    return ranges;
  });
}

std::expected<void, std::string> add_coverage(Connection& conn, std::string_view symbol, std::string_view key,
                                              std::int64_t start_ms, std::int64_t end_ms) {
  if (start_ms >= end_ms) {
    return {};
  }
  auto stored = load_coverage(conn, symbol, key);
  if (!stored) {
    return std::unexpected(std::move(stored.error()));
  }
  stored->push_back({.start_ms = start_ms, .end_ms = end_ms});
  const auto merged = merge_ranges(std::move(*stored));
  return guarded(conn, [&] {
    in_transaction(conn.db(), [&] {
      // The old rows go first: a merged range often keeps an old start_ms, which is part of the
      // primary key, so a plain INSERT beside the old row would fail.
      auto& drop = conn.statements().get("DELETE FROM candle_coverage WHERE symbol=?1 AND source=?2");
      drop.bind(1, std::string(symbol));
      drop.bind(2, std::string(key));
      drop.exec();
      auto& insert = conn.statements().get(
          "INSERT INTO candle_coverage(symbol, source, start_ms, end_ms) VALUES (?1,?2,?3,?4)");
      for (const auto& range : merged) {
        insert.reset();
        insert.bind(1, std::string(symbol));
        insert.bind(2, std::string(key));
        insert.bind(3, range.start_ms);
        insert.bind(4, range.end_ms);
        insert.exec();
      }
    });
  });
}

std::vector<TimeRange> merge_ranges(std::vector<TimeRange> ranges) {
  std::erase_if(ranges, [](const TimeRange& range) { return range.start_ms >= range.end_ms; });
  std::ranges::sort(ranges, [](const TimeRange& a, const TimeRange& b) {
    return a.start_ms != b.start_ms ? a.start_ms < b.start_ms : a.end_ms < b.end_ms;
  });
  std::vector<TimeRange> merged;
  for (const auto& range : ranges) {
    // With >= touching ranges join too: [0,60) and [60,120) become [0,120).
    if (!merged.empty() && merged.back().end_ms >= range.start_ms) {
      // The max matters for nested ranges: after [0,100), a [20,50) must not shorten the end to
      // 50.
      merged.back().end_ms = std::max(merged.back().end_ms, range.end_ms);
    } else {
      merged.push_back(range);
    }
  }
  return merged;
}

std::vector<TimeRange> coverage_gaps(const std::vector<TimeRange>& ranges, std::int64_t from_ms, std::int64_t to_ms) {
  std::vector<TimeRange> gaps;
  // The cursor is the first instant not yet known to be covered. For the window [0,100) with
  // [10,20) and [15,40), the gaps are [0,10) and [40,100).
  auto cursor = from_ms;
  for (const auto& range : ranges) {
    // Skipping these also keeps the cursor from moving back when a range lies inside an earlier
    // one.
    if (range.end_ms <= cursor) {
      continue;
    }
    if (range.start_ms >= to_ms) {
      break;
    }
    if (cursor < range.start_ms) {
      gaps.push_back({.start_ms = cursor, .end_ms = range.start_ms});
    }
    cursor = range.end_ms;
    if (cursor >= to_ms) {
      return gaps;
    }
  }
  if (cursor < to_ms) {
    gaps.push_back({.start_ms = cursor, .end_ms = to_ms});
  }
  return gaps;
}

}  // namespace kestrune::bt::db
