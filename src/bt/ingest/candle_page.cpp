/*
 * Stores a page's rows, then its coverage, and moves the gap's counters only after both writes
 * succeeded. All of it runs inside one step.
 */
#include "bt/ingest/candle_page.hpp"

#include <algorithm>

#include "bt/db/candle_store.hpp"
#include "bt/db/coverage.hpp"
#include "bt/db/locked_connection.hpp"

namespace kestrune::bt {

std::expected<void, std::string> store_candle_page(CandlePage& page, std::span<const Candle> rows, bool forward) {
  // Both ends are clipped to the gap. With a gap of 0 to 180000 and rows at 60000 and 120000, the
  // span is 60000 to 180000 and `covered` grows by 120000.
  const auto first = rows.empty() ? page.gap_start : std::max(rows.front().open_time, page.gap_start);
  const auto end = rows.empty() ? page.gap_start : std::min(rows.back().open_time + minute_ms, page.gap_end);
  return page.db.step([&](db::Connection& conn) -> std::expected<void, std::string> {
    if (auto stored = db::store_1m_candles(conn, page.symbol, page.source, rows); !stored) {
      return stored;
    }
    if (auto added = db::add_coverage(conn, page.symbol, page.source, forward ? page.cursor : first, end); !added) {
      return added;
    }
    if (forward) {
      page.cursor = std::max(page.cursor, end);
    }
    page.covered += end - first;
    if (page.target != nullptr) {
      // Pages that overlap could count a minute twice, so the gap's share is capped at its length.
      page.target->sink({.label = page.target->label,
                         .done = page.done + std::min(page.covered, page.gap_end - page.gap_start),
                         .total = page.total});
    }
    return {};
  });
}

}  // namespace kestrune::bt
