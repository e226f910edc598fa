/*
 * Downloads Binance series and, for daily candles and price closes, keeps the coverage table in
 * step with what was stored. Those two share cover_gaps: it finds the uncovered parts of a window,
 * has a callback fetch and store each, then marks it covered. fetch_futures_data stands apart,
 * returning its rows and leaving storage and coverage to its caller. Both ensure functions cut
 * their window at the last finished bar, because a covered range is not fetched again.
 */
#include "bt/metric_data/series_fetchers.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "adapters/binance/binance_futures_stats.hpp"
#include "adapters/binance/binance_klines.hpp"
#include "bt/binance/kline_rows.hpp"
#include "bt/candles.hpp"
#include "bt/db/candle_store.hpp"
#include "bt/db/locked_connection.hpp"
#include "bt/ingest/kline_pagers.hpp"
#include "bt/ingest/uncovered_gaps.hpp"
#include "bt/metric_data/metric_rows.hpp"

namespace kestrune::bt {
namespace series_fetchers {

using Done = std::expected<void, std::string>;

constexpr std::int64_t futures_data_limit = 500;

// The end of the step that starts at `start`, never past `to` nor the 64-bit range.
std::int64_t step_end(std::int64_t start, std::int64_t step, std::int64_t to) {
  // Compares the remaining distance with the step before adding, so start + step is formed only
  // when it falls short of to. With start 0, step 144'000'000 and to 200'000'000 the ends are
  // 144'000'000 and then 200'000'000.
  return to - start <= step ? to : start + step;
}

adapters::BinanceKlinePrice price_of(std::string_view kind) {
  if (kind == "premium") {
    return adapters::BinanceKlinePrice::premium;
  }
  if (kind == "index") {
    return adapters::BinanceKlinePrice::index;
  }
  return adapters::BinanceKlinePrice::mark;
}

// One gap's closes, page by page from its start; only rows inside the gap are kept.
boost::asio::awaitable<std::expected<std::vector<db::PriceClose>, std::string>> page_prices(
    BinanceClient client, const std::string& symbol, std::string_view kind, db::TimeRange gap) {
  std::vector<db::PriceClose> rows;
  // The request's end time is inclusive, hence gap.end_ms - 1; the cursor moves on after each page
  // while the end stays fixed.
  for (std::int64_t cursor = gap.start_ms;;) {
    const auto url = adapters::binance_klines_url(
        {.price = price_of(kind),
         .symbol = symbol,
         .interval = "1m",
         .window = {.start_ms = cursor, .end_ms = gap.end_ms - 1, .limit = price_kline_page}});
    auto answer = co_await binance_get(client, url, true);
    if (!answer) {
      co_return std::unexpected(std::move(answer.error()));
    }
    // No data for this page ends the paging as a success with the rows so far, so the caller goes
    // on to cover the gap.
    if (!answer->has_value()) {
      co_return rows;
    }
    const auto* elements = (*answer)->if_array();
    if (elements == nullptr) {
      co_return std::unexpected(std::string("unexpected price klines response"));
    }
    if (elements->empty()) {
      co_return rows;
    }
    std::optional<std::int64_t> last;
    for (const auto& element : *elements) {
      auto row = read_price_row(element);
      if (!row) {
        co_return std::unexpected(std::move(row.error()));
      }
      // Noted for every row, even one outside the gap that is not kept, because paging must
      // advance by what the exchange sent.
      last = row->open_time;
      if (row->open_time >= gap.start_ms && row->open_time < gap.end_ms) {
        rows.push_back(*row);
      }
    }
    // The next page starts one minute after the last open time: a last row at 660'000 gives
    // 720'000. Near the top of the 64-bit range the addition would overflow, so the time is used
    // as it is.
    const auto next = *last > std::numeric_limits<std::int64_t>::max() - minute_ms ? *last : *last + minute_ms;
    // Rows that do not lead past the cursor would make the same request repeat forever, so this
    // fails instead. It is tested before the short-page exit, so even a final page has to advance.
    if (next <= cursor) {
      co_return std::unexpected(page_not_advanced(cursor));
    }
    cursor = next;
    // A page below the limit is the last one. A full page holds 1500 minutes, 25 hours, so longer
    // gaps take several requests.
    if (static_cast<std::int64_t>(elements->size()) < price_kline_page || cursor >= gap.end_ms) {
      co_return rows;
    }
  }
}

// Fills each uncovered gap of [start, end) in turn and covers it whole once `fill` has stored it.
boost::asio::awaitable<Done> cover_gaps(db::LockedConnection& db, const std::string& symbol, const std::string& key,
                                        std::int64_t start, std::int64_t end,
                                        const std::function<boost::asio::awaitable<Done>(db::TimeRange)>& fill) {
  // An empty or reversed range, such as a window that starts after the last finished bar, succeeds
  // without reading the coverage table.
  if (start >= end) {
    co_return Done{};
  }
  auto gaps = uncovered_gaps(db, symbol, key, start, end);
  if (!gaps) {
    co_return std::unexpected(std::move(gaps.error()));
  }
  for (const auto& gap : *gaps) {
    if (auto filled = co_await fill(gap); !filled) {
      co_return filled;
    }
    // Marked only after fill has succeeded. If a later gap fails, the ones before it stay covered
    // and the next call resumes at the failed one.
    if (auto covered = mark_covered(db, symbol, key, gap.start_ms, gap.end_ms); !covered) {
      co_return covered;
    }
  }
  co_return Done{};
}

}  // namespace series_fetchers

boost::asio::awaitable<std::expected<std::vector<db::FuturesDataRow>, std::string>> fetch_futures_data(
    BinanceClient client, std::string symbol, std::string kind, std::int64_t from, std::int64_t to) {
  const auto known = futures_stat_kind(kind);
  if (!known) {
    co_return std::unexpected(fmt::format("unknown futures_data kind {}", kind));
  }
  std::vector<db::FuturesDataRow> rows;
  for (std::int64_t start = from; start < to;) {
    // Chunks meet without overlap: each asks up to end - 1 and the next starts at end. Two days of
    // a 5-minute series take two requests, of 40 and 8 hours.
    const auto end = series_fetchers::step_end(start, known->chunk_ms(), to);
    const auto url = adapters::binance_futures_stat_url(
        {.stat = known->stat,
         .symbol = symbol,
         .period = known->period,
         .window = {.start_ms = start, .end_ms = end - 1, .limit = series_fetchers::futures_data_limit}});
    auto answer = co_await binance_get(client, url, true);
    if (!answer) {
      co_return std::unexpected(std::move(answer.error()));
    }
    // A chunk without data is skipped and the loop goes on, since later chunks may still have
    // rows; page_prices stops at this point instead.
    if (answer->has_value()) {
      const auto* elements = (*answer)->if_array();
      if (elements == nullptr) {
        co_return std::unexpected(std::string("unexpected futures_data response"));
      }
      auto chunk = read_futures_data_rows(*known, *elements);
      if (!chunk) {
        co_return std::unexpected(std::move(chunk.error()));
      }
      rows.insert(rows.end(), chunk->begin(), chunk->end());
    }
    start = end;
  }
  sort_points_by_time(rows);
  // unique drops only neighbours with equal times, so the sort has to come first. It returns the
  // leftover tail, which the erase then cuts off.
  const auto repeated = std::ranges::unique(rows, {}, &db::FuturesDataRow::ts);
  rows.erase(repeated.begin(), repeated.end());
  co_return rows;
}

boost::asio::awaitable<std::expected<void, std::string>> ensure_daily_candles(db::LockedConnection& db,
                                                                              BinanceClient client,
                                                                              types::SpotPair symbols, bool spot,
                                                                              std::int64_t from, std::int64_t to,
                                                                              const types::Clock& clock) {
  const std::string symbol = spot ? symbols.spot : symbols.perp;
  const std::string key = spot ? "d_spot" : "d_fut";
  const std::string_view source = spot ? "spot_1d" : "binance_1d";
  const auto start = bar_start(from, db::day_ms);
  // Today's bar is still changing. Storing and covering it would fix half-finished figures for
  // good, so the window ends at today's start: at 15:00 the last day taken is yesterday.
  const auto end = std::min(to, bar_start(clock.now_ms(), db::day_ms));
  // The callback borrows this function's parameters and locals by reference, which holds because
  // cover_gaps is awaited right here; it must not be started detached.
  co_return co_await series_fetchers::cover_gaps(
      db, symbol, key, start, end, [&](db::TimeRange gap) -> boost::asio::awaitable<series_fetchers::Done> {
        // Days from all pages of a gap gather here and are stored in one step, so a page that
        // fails leaves none of the gap's days stored.
        std::vector<db::DailyCandle> days;
        const KlineGap paged{
            .symbol = symbol, .interval = "1d", .bar_ms = db::day_ms, .start = gap.start_ms, .end = gap.end_ms};
        auto fetched = co_await page_binance_klines(client, spot, true, paged, [&](std::span<const Candle> page) {
          for (const auto& bar : page) {
            days.push_back({.open_time = bar.open_time, .h = bar.h, .l = bar.l, .c = bar.c, .qv = bar.quote_volume});
          }
          return series_fetchers::Done{};
        });
        if (!fetched) {
          co_return fetched;
        }
        co_return db.step([&](db::Connection& conn) { return db::store_1d_candles(conn, symbol, source, days); });
      });
}

boost::asio::awaitable<std::expected<void, std::string>> ensure_price_1m(db::LockedConnection& db,
                                                                         BinanceClient client, std::string symbol,
                                                                         std::string kind, std::int64_t from,
                                                                         std::int64_t to, const types::Clock& clock) {
  // Each kind has its own coverage key, such as px_mark or px_index, so fetching one does not make
  // another look complete.
  const auto key = "px_" + kind;
  const auto start = bar_start(from, minute_ms);
  // The running minute has no final close yet. At 12:00:30 the window ends at 12:00, and the last
  // row kept opens at 11:59.
  const auto end = std::min(to, bar_start(clock.now_ms(), minute_ms));
  co_return co_await series_fetchers::cover_gaps(
      db, symbol, key, start, end, [&](db::TimeRange gap) -> boost::asio::awaitable<series_fetchers::Done> {
        auto rows = co_await series_fetchers::page_prices(client, symbol, kind, gap);
        if (!rows) {
          co_return std::unexpected(std::move(rows.error()));
        }
        // Reached with an empty list too when the exchange had no data; if the store succeeds,
        // cover_gaps then covers the gap as it would any other.
        co_return db.step([&](db::Connection& conn) { return db::store_price_1m(conn, symbol, kind, *rows); });
      });
}

}  // namespace kestrune::bt
