/*
 * Fills the uncovered gaps of a minute range one after another. Each gap gets a CandlePage whose
 * counters the pager's sink updates through store_candle_page; when the pager returns without
 * error, the whole gap is marked as covered. The total is fixed before the first request, and
 * `done` carries the finished gaps from one page state to the next.
 */
#include "bt/ingest/ensure_candles_1m.hpp"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "bt/db/coverage.hpp"
#include "bt/db/locked_connection.hpp"
#include "bt/ingest/candle_page.hpp"
#include "bt/ingest/ingest_symbol.hpp"
#include "bt/ingest/uncovered_gaps.hpp"
#include "bt/ingest/kline_pagers.hpp"

namespace kestrune::bt {
namespace ensure_candles_1m_steps {

enum class MinuteSource { binance, spot, bitunix };

std::expected<MinuteSource, std::string> minute_source(std::string_view source) {
  if (source == "binance") {
    return MinuteSource::binance;
  }
  if (source == "spot") {
    return MinuteSource::spot;
  }
  if (source == "bitunix") {
    return MinuteSource::bitunix;
  }
  return std::unexpected(fmt::format("unknown candle source {}", source));
}

boost::asio::awaitable<std::expected<void, std::string>> page_gap(CandlePage& page, const CandleClients& clients,
                                                                  MinuteSource source) {
  const KlineGap gap{.symbol = page.symbol, .interval = "1m", .start = page.gap_start, .end = page.gap_end};
  const bool forward = source != MinuteSource::bitunix;
  // The sink holds `page` by reference, which is sound because the pager is awaited here and ends
  // before the caller's page does.
  auto store = [&page, forward](std::span<const Candle> rows) { return store_candle_page(page, rows, forward); };
  if (source == MinuteSource::bitunix) {
    co_return co_await page_bitunix_klines(clients.bitunix, gap, store);
  }
  const bool spot = source == MinuteSource::spot;
  // The second `spot` is `missing_ok`: a 400 or 404 ends a spot gap as done but fails a futures
  // gap.
  co_return co_await page_binance_klines(clients.binance, spot, spot, gap, store);
}

}  // namespace ensure_candles_1m_steps

boost::asio::awaitable<std::expected<void, std::string>> ensure_candles_1m(
    std::optional<FetchProgressTarget> target, db::LockedConnection& db, CandleClients clients, std::string symbol,
    std::string source, std::int64_t from, std::int64_t to, const types::Clock& clock) {
  namespace steps = ensure_candles_1m_steps;
  const auto start = bar_start(from, minute_ms);
  // The running minute is left out because its candle can still change: at 12:00:30 a `to` of
  // 12:05 becomes 12:00.
  const auto end = std::min(to, bar_start(clock.now_ms(), minute_ms));
  if (end <= start) {
    co_return std::expected<void, std::string>{};
  }
  auto gaps = uncovered_gaps(db, symbol, source, start, end);
  if (!gaps) {
    co_return std::unexpected(std::move(gaps.error()));
  }
  std::int64_t total = 0;
  for (const auto& gap : *gaps) {
    total += gap.end_ms - gap.start_ms;
  }
  const FetchProgressTarget* told = target ? &*target : nullptr;
  std::int64_t done = 0;
  for (const auto& gap : *gaps) {
    // Checked inside the loop, so a range that is already covered succeeds even with an unknown
    // source.
    const auto kind = steps::minute_source(source);
    if (!kind) {
      co_return std::unexpected(std::move(kind.error()));
    }
    if (auto plain = check_ingest_symbol(symbol); !plain) {
      co_return plain;
    }
    CandlePage page{.db = db,
                    .symbol = symbol,
                    .source = source,
                    .gap_start = gap.start_ms,
                    .gap_end = gap.end_ms,
                    .cursor = gap.start_ms,
                    .target = told,
                    .done = done,
                    .total = total};
    if (auto paged = co_await steps::page_gap(page, clients, *kind); !paged) {
      co_return paged;
    }
    auto finished = db.step([&](db::Connection& conn) -> std::expected<void, std::string> {
      // Covers what the pages left open too, such as minutes before the first candle Bitunix has.
      if (auto added = db::add_coverage(conn, symbol, source, gap.start_ms, gap.end_ms); !added) {
        return added;
      }
      // Counts the full gap, so progress reaches the total after the last one even when pages came
      // back short.
      done += gap.end_ms - gap.start_ms;
      if (told != nullptr) {
        told->sink({.label = told->label, .done = done, .total = total});
      }
      return {};
    });
    if (!finished) {
      co_return finished;
    }
  }
  co_return std::expected<void, std::string>{};
}

}  // namespace kestrune::bt
