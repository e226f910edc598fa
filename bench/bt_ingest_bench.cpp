// The trainer's minute ingest into the replay database beside a bare prepared INSERT of the same rows into the
// same schema in one transaction: 30 pages of 1000 minutes through store_candle_page (each page its own
// transaction, its coverage and a progress event), and 30 days of minutes through ensure_candles_1m from the
// loopback Binance history fake (44 requests, parsed and stored). Goals: the pages at least half the bare
// loop's rows/s, the download at least a quarter.
#include <benchmark/benchmark.h>
#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "bt/candles.hpp"
#include "bt/db/connection.hpp"
#include "bt/db/locked_connection.hpp"
#include "bt/ingest/candle_page.hpp"
#include "bt/ingest/ensure_candles_1m.hpp"
#include "fakes/binance_history_fake.hpp"
#include "support/run_co.hpp"

namespace kestrune::bt {
namespace {

constexpr std::int64_t page_rows = 1000;
constexpr std::int64_t pages = 30;
constexpr std::int64_t day_ms = 86'400'000;
constexpr std::int64_t month_minutes = 30 * 1440;
constexpr std::int64_t origin_ms = 1'699'920'000'000;  // 2023-11-14 00:00 UTC

std::vector<Candle> minutes_from(std::int64_t first_ms, std::int64_t count) {
  std::vector<Candle> rows;
  for (std::int64_t n = 0; n < count; ++n) {
    const double price = 100 + static_cast<double>(n % 7919) / 100;
    rows.push_back({.open_time = first_ms + n * minute_ms, .o = price, .h = price + 1, .l = price - 1,
                    .c = price + 0.5, .volume = 10, .quote_volume = 1000, .taker_buy_base = 4,
                    .taker_buy_quote = 400, .trades = 12});
  }
  return rows;
}

// A fresh replay database for one round, gone with it.
struct FreshFile {
  FreshFile() {
    static int round = 0;
    path = std::filesystem::temp_directory_path() /
           ("kestrune_bt_ingest_bench_" + std::to_string(::getpid()) + "_" + std::to_string(++round) + ".db");
    auto opened = db::open(path);
    if (!opened) {
      std::abort();
    }
    conn = std::make_unique<db::LockedConnection>(std::move(*opened));
  }
  ~FreshFile() {
    conn.reset();
    for (const auto* suffix : {"", "-wal", "-shm"}) {
      std::filesystem::remove(path.string() + suffix);
    }
  }
  std::filesystem::path path;
  std::unique_ptr<db::LockedConnection> conn;
};

void BM_StoreCandlePages(benchmark::State& state) {
  const auto rows = minutes_from(origin_ms, pages * page_rows);
  std::int64_t told = 0;
  const FetchProgressTarget target{.sink = [&told](const FetchProgress& progress) { told = progress.done; },
                                   .label = "Loading candles"};
  for (auto _ : state) {
    state.PauseTiming();
    std::optional<FreshFile> file(std::in_place);
    state.ResumeTiming();
    CandlePage page{.db = *file->conn, .symbol = "BTCUSDT", .source = "binance", .gap_start = origin_ms,
                    .gap_end = origin_ms + pages * page_rows * minute_ms, .cursor = origin_ms, .target = &target,
                    .total = pages * page_rows * minute_ms};
    for (std::int64_t n = 0; n < pages; ++n) {
      if (!store_candle_page(page, std::span(rows).subspan(n * page_rows, page_rows), true)) {
        state.SkipWithError("a page was not stored");
        return;
      }
    }
    state.PauseTiming();
    file.reset();
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(told);
  state.SetItemsProcessed(state.iterations() * pages * page_rows);
}
BENCHMARK(BM_StoreCandlePages)->Unit(benchmark::kMillisecond);

// The anchor: the same rows into the same table, one prepared INSERT in one transaction.
void insert_bare(db::LockedConnection& conn, const std::vector<Candle>& rows) {
  conn.step([&](db::Connection& open) {
    SQLite::Transaction transaction(open.db());
    SQLite::Statement insert(open.db(),
                             "INSERT OR REPLACE INTO candles_1m(symbol,source,open_time,o,h,l,c,volume,quote_volume,"
                             "taker_buy_base,taker_buy_quote,trades) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12)");
    for (const auto& row : rows) {
      insert.bind(1, "BTCUSDT");
      insert.bind(2, "binance");
      insert.bind(3, static_cast<std::int64_t>(row.open_time));
      insert.bind(4, row.o);
      insert.bind(5, row.h);
      insert.bind(6, row.l);
      insert.bind(7, row.c);
      insert.bind(8, row.volume);
      insert.bind(9, row.quote_volume);
      insert.bind(10, row.taker_buy_base);
      insert.bind(11, row.taker_buy_quote);
      insert.bind(12, static_cast<std::int64_t>(row.trades));
      insert.exec();
      insert.reset();
    }
    transaction.commit();
  });
}

void BM_BareInsertLoop(benchmark::State& state) {
  const auto count = state.range(0);
  const auto rows = minutes_from(origin_ms, count);
  for (auto _ : state) {
    state.PauseTiming();
    std::optional<FreshFile> file(std::in_place);
    state.ResumeTiming();
    insert_bare(*file->conn, rows);
    state.PauseTiming();
    file.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_BareInsertLoop)->Arg(pages * page_rows)->Arg(month_minutes)->Unit(benchmark::kMillisecond);

void BM_EnsureMonthOfMinutesFromFake(benchmark::State& state) {
  const auto from = origin_ms - 30 * day_ms;
  fakes::BinanceHistoryFake fake(from, origin_ms);
  CandleClients clients{.binance = binance_http_client().value(), .bitunix = bitunix_http_client().value()};
  for (auto _ : state) {
    state.PauseTiming();
    std::optional<FreshFile> file(std::in_place);
    state.ResumeTiming();
    const auto done = kestrune::testing::run_co(
        ensure_candles_1m(std::nullopt, *file->conn, clients, "BTCUSDT", "binance", from, origin_ms),
        std::chrono::minutes(2));
    if (!done) {
      state.SkipWithError(done.error().c_str());
      return;
    }
    state.PauseTiming();
    file.reset();
    state.ResumeTiming();
  }
  clients.binance.http->stop();
  clients.bitunix.http->stop();
  state.SetItemsProcessed(state.iterations() * month_minutes);
}
// Wall time: most of a round is the fake's and the HTTP client's threads.
BENCHMARK(BM_EnsureMonthOfMinutesFromFake)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrune::bt
