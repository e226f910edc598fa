/*
 * Fetches ready-made higher-timeframe bars for a symbol. The requested range is cut to whole
 * closed bars, compared with the stored coverage, and each missing gap is paged into memory before
 * it is written. Database work happens in separate short steps, so no step spans a network wait.
 * The first error ends the run, while gaps finished before it stay stored and covered, and a
 * repeat call takes up only what is left.
 */
#include "bt/ingest/native_candles.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "bt/db/candle_store.hpp"
#include "bt/db/coverage.hpp"
#include "bt/db/locked_connection.hpp"
#include "bt/ingest/ingest_symbol.hpp"
#include "bt/ingest/uncovered_gaps.hpp"
#include "bt/ingest/kline_pagers.hpp"

namespace kestrune::bt {
namespace native_candles {

constexpr std::array<std::pair<std::int64_t, std::string_view>, 5> intervals{{
    {5 * minute_ms, "5m"},
    {15 * minute_ms, "15m"},
    {60 * minute_ms, "1h"},
    {240 * minute_ms, "4h"},
    {1440 * minute_ms, "1d"},
}};

}  // namespace native_candles

std::optional<std::string_view> native_interval(std::int64_t bar_ms) {
  for (const auto& [length, name] : native_candles::intervals) {
    if (length == bar_ms) {
      return name;
    }
  }
  return std::nullopt;
}

boost::asio::awaitable<std::expected<void, std::string>> ingest_native_candles(
    db::LockedConnection& db, CandleClients clients, std::string symbol, std::string source, std::int64_t from,
    std::int64_t to, std::int64_t bar_ms, const types::Clock& clock) {
  const auto interval = native_interval(bar_ms);
  if (!interval) {
    co_return std::unexpected(fmt::format("no native bars of {} ms", bar_ms));
  }
  const auto start = bar_start(from, bar_ms);
  // The bar still running is cut off because its values can change: at 12:34 with 1h bars the
  // range ends at 12:00 at the latest.
  const auto end = std::min(to, bar_start(clock.now_ms(), bar_ms));
  if (end <= start) {
    co_return std::expected<void, std::string>{};
  }
  // The key carries length and source, so 1h bars from binance are tracked under
  // "tf:3600000:binance", apart from other timeframes.
  const auto key = fmt::format("tf:{}:{}", bar_ms, source);
  auto gaps = uncovered_gaps(db, symbol, key, start, end);
  if (!gaps) {
    co_return std::unexpected(std::move(gaps.error()));
  }
  for (const auto& gap : *gaps) {
    // Checked inside the loop, so a range already covered succeeds whatever the source is.
    if (source != "binance" && source != "bitunix") {
      co_return std::unexpected(fmt::format("no native candles for source {}", source));
    }
    if (auto plain = check_ingest_symbol(symbol); !plain) {
      co_return plain;
    }
    std::vector<Candle> bars;
    auto collect = [&bars](std::span<const Candle> page) -> std::expected<void, std::string> {
      bars.insert(bars.end(), page.begin(), page.end());
      return {};
    };
    const KlineGap paged{
        .symbol = symbol, .interval = *interval, .bar_ms = bar_ms, .start = gap.start_ms, .end = gap.end_ms};
    // One co_await a statement: GCC 12 frees a conditional's co_await result too early.
    std::expected<void, std::string> fetched;
    if (source == "binance") {
      fetched = co_await page_binance_klines(clients.binance, false, true, paged, collect);
    } else {
      fetched = co_await page_bitunix_klines(clients.bitunix, paged, collect);
    }
    if (!fetched) {
      co_return fetched;
    }
    // Drops bars that would close after the range. With an end of 12:00 and 1h bars, the 11:00 bar
    // stays and the 12:00 bar goes.
    std::erase_if(bars, [&](const Candle& bar) { return bar.open_time > end - bar_ms; });
    // Coverage is added only after the bars are stored; the other way round, a failed write would
    // leave a gap marked as filled.
    auto stored = db.step([&](db::Connection& conn) -> std::expected<void, std::string> {
      if (auto kept = db::store_tf_candles(conn, symbol, source, bar_ms, bars); !kept) {
        return kept;
      }
      return db::add_coverage(conn, symbol, key, gap.start_ms, gap.end_ms);
    });
    if (!stored) {
      co_return stored;
    }
  }
  co_return std::expected<void, std::string>{};
}

}  // namespace kestrune::bt
