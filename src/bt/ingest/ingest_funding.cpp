/*
 * Downloads funding settlements gap by gap, paging forward from each gap's start. A page is parsed
 * whole, checked for progress, trimmed to the gap and stored before the next one is requested.
 * Coverage is written after the paging of a gap has succeeded; a failure before that leaves the
 * stored rows in place and the gap open.
 */
#include "bt/ingest/ingest_funding.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include <boost/json/serialize.hpp>
#include <fmt/format.h>

#include "adapters/binance/binance_funding_rate.hpp"
#include "bt/db/coverage.hpp"
#include "bt/db/locked_connection.hpp"
#include "bt/db/series.hpp"
#include "bt/ingest/funding_rows.hpp"
#include "bt/ingest/ingest_symbol.hpp"
#include "bt/ingest/uncovered_gaps.hpp"
#include "bt/ingest/kline_pagers.hpp"

namespace kestrune::bt {
namespace ingest_funding_steps {

// Stands where the candle downloads pass their source, so funding has coverage of its own for the
// same symbol.
constexpr std::string_view funding_key = "funding";

boost::asio::awaitable<std::expected<void, std::string>> page_gap(db::LockedConnection& db, BinanceClient client,
                                                                  const std::string& symbol, db::TimeRange gap) {
  for (std::int64_t cursor = gap.start_ms;;) {
    // The gap's end is exclusive, so the request ends one millisecond earlier.
    auto answer = co_await binance_get_json(
        client, adapters::binance_funding_rate_url(
                    {.symbol = symbol, .window = {.start_ms = cursor, .end_ms = gap.end_ms - 1, .limit = funding_page}}));
    if (!answer) {
      co_return std::unexpected(std::move(answer.error()));
    }
    const auto* elements = answer->if_array();
    if (elements == nullptr) {
      co_return std::unexpected(fmt::format("unexpected funding response: {}", boost::json::serialize(*answer)));
    }
    // No settlements from the cursor on counts as success, and the caller then covers the gap.
    if (elements->empty()) {
      co_return std::expected<void, std::string>{};
    }
    auto rows = collect_funding_rows(*elements);
    if (!rows) {
      co_return std::unexpected(std::move(rows.error()));
    }
    const auto last = rows->back().funding_time;
    // The first test keeps `last + 1` from overflowing. The second stops a page that would be
    // asked for again: at cursor 5000 a last time of 4999 fails, while 5000 moves on to 5001.
    if (last == std::numeric_limits<std::int64_t>::max() || last + 1 <= cursor) {
      co_return std::unexpected(page_not_advanced(cursor));
    }
    // Done after `last` is taken, since trimming may remove the last row or leave none.
    std::erase_if(*rows, [&](const db::FundingSettlement& row) {
      return row.funding_time < gap.start_ms || row.funding_time >= gap.end_ms;
    });
    if (!rows->empty()) {
      if (auto stored = db.step([&](db::Connection& conn) { return db::store_funding_history(conn, symbol, *rows); });
          !stored) {
        co_return stored;
      }
    }
    cursor = last + 1;
    // The untrimmed count decides whether the page was full: 1000 elements of which 3 were trimmed
    // still call for another page.
    if (static_cast<std::int64_t>(elements->size()) < funding_page || cursor >= gap.end_ms) {
      co_return std::expected<void, std::string>{};
    }
  }
}

}  // namespace ingest_funding_steps

boost::asio::awaitable<std::expected<void, std::string>> ingest_funding(db::LockedConnection& db,
                                                                        BinanceClient client, std::string symbol,
                                                                        std::int64_t from, std::int64_t to,
                                                                        const types::Clock& clock) {
  namespace steps = ingest_funding_steps;
  // Coverage must not reach past now, or settlements still to come would be taken as already asked
  // for.
  const auto end = std::min(to, clock.now_ms());
  if (end <= from) {
    co_return std::expected<void, std::string>{};
  }
  auto gaps = uncovered_gaps(db, symbol, steps::funding_key, from, end);
  if (!gaps) {
    co_return std::unexpected(std::move(gaps.error()));
  }
  for (const auto& gap : *gaps) {
    if (auto plain = check_ingest_symbol(symbol); !plain) {
      co_return plain;
    }
    if (auto paged = co_await steps::page_gap(db, client, symbol, gap); !paged) {
      co_return paged;
    }
    // Covers the gap even if no settlement was found, so a later call does not ask for it again.
    auto covered = db.step([&](db::Connection& conn) {
      return db::add_coverage(conn, symbol, steps::funding_key, gap.start_ms, gap.end_ms);
    });
    if (!covered) {
      co_return covered;
    }
  }
  co_return std::expected<void, std::string>{};
}

}  // namespace kestrune::bt
