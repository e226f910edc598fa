// The trainer's bars of a timeframe from the replay database, beside a bare SELECT of the same rows: 500
// one-hour bars from the cache, and the same bars folded from their 30 000 minutes (no coverage, so each call
// folds and caches nothing), beside a bare SELECT of those minutes and the same fold.
#include <benchmark/benchmark.h>
#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "bt/candles.hpp"
#include "bt/db/candle_store.hpp"
#include "bt/db/connection.hpp"
#include "bt/db/coverage.hpp"
#include "bt/db/tf_cache.hpp"
#include "bt_bare_rows.hpp"

namespace kestrune::bt::db {
namespace {

using bench::select_rows;

// Times count from 0, so the span runs from 0 up to but not including 500 × 3 600 000 = 1 800 000
// 000 ms, which is 30 000 minutes, 60 to each hourly bar.
constexpr std::int64_t minute_ms = 60000;
constexpr std::int64_t hour_ms = 60 * minute_ms;
constexpr std::int64_t hours = 500;
constexpr std::int64_t span_ms = hours * hour_ms;

// A database of 30 000 stored minutes; `covered` also records them as covered, so folded bars are cached.
struct ReplayFile {
  explicit ReplayFile(bool covered) {
    // The process id in the folder name keeps two bench processes apart. Within one process the
    // folder is shared, so only one ReplayFile may be alive at a time: the destructor deletes the
    // whole folder.
    const auto dir = std::filesystem::temp_directory_path() / ("kestrune_bt_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    path = dir / (covered ? "covered.db" : "bare.db");
    // A file left by an earlier process with the same id would bring its own rows and cached bars,
    // so each fixture starts from an empty database.
    std::filesystem::remove(path);
    auto opened = open(path);
    if (!opened) {
      std::abort();
    }
    conn.emplace(std::move(*opened));
    std::vector<Candle> minutes;
    for (std::int64_t t = 0; t < span_ms; t += minute_ms) {
      // Prices vary without a random source, so each run stores the same rows: minute 1 gives
      // 60000 % 7919 = 4567, a price of 145.67. The high and low, one away on either side, always
      // enclose open and close.
      const double price = 100 + static_cast<double>(t % 7919) / 100;
      minutes.push_back({.open_time = t, .o = price, .h = price + 1, .l = price - 1, .c = price + 0.5,
                         .volume = 10, .quote_volume = 1000, .taker_buy_base = 4, .taker_buy_quote = 400,
                         .trades = 12});
    }
    if (!store_1m_candles(*conn, "BTCUSDT", "binance", minutes) ||
        (covered && !add_coverage(*conn, "BTCUSDT", "binance", 0, span_ms))) {
      std::abort();
    }
  }
  ~ReplayFile() {
    // The connection closes before its file is deleted. A statement on it must be gone by then, so
    // the benches declare theirs after the ReplayFile, which destroys it first.
    conn.reset();
    std::filesystem::remove_all(path.parent_path());
  }

  std::filesystem::path path;
  std::optional<Connection> conn;
};

void BM_TfCandlesFromCache(benchmark::State& state) {
  ReplayFile file(/*covered=*/true);
  // This untimed call folds the minutes and fills the cache, so the loop below times cached reads
  // alone. The size check stops the bench if the fold gave anything but 500 bars.
  if (auto warm = load_tf_candles(*file.conn, "BTCUSDT", "binance", 0, span_ms, hour_ms); !warm || warm->size() != hours) {
    state.SkipWithError("the cache did not warm");
    return;
  }
  for (auto _ : state) {
    auto bars = load_tf_candles(*file.conn, "BTCUSDT", "binance", 0, span_ms, hour_ms);
    benchmark::DoNotOptimize(bars);
  }
  state.SetItemsProcessed(state.iterations() * hours);
}
BENCHMARK(BM_TfCandlesFromCache)->Unit(benchmark::kMicrosecond);

void BM_BareSelectOfCachedBars(benchmark::State& state) {
  ReplayFile file(/*covered=*/true);
  // The call is made for its side effect: it fills candles_tf, which is empty in a new database,
  // with the hourly bars that the query below selects.
  if (!load_tf_candles(*file.conn, "BTCUSDT", "binance", 0, span_ms, hour_ms)) {
    state.SkipWithError("the cache did not warm");
    return;
  }
  // Prepared once outside the timed loop. select_rows resets it after the last row, so each
  // iteration steps through the same rows again.
  SQLite::Statement query(file.conn->db(),
                          "SELECT open_time,o,h,l,c,volume,quote_volume,taker_buy_base,taker_buy_quote,trades "
                          "FROM candles_tf WHERE symbol='BTCUSDT' AND source='binance' AND tf=3600000 "
                          "AND open_time>=0 AND open_time<18000000000 ORDER BY open_time");
  for (auto _ : state) {
    auto rows = select_rows(query);
    benchmark::DoNotOptimize(rows);
  }
  state.SetItemsProcessed(state.iterations() * hours);
}
BENCHMARK(BM_BareSelectOfCachedBars)->Unit(benchmark::kMicrosecond);

void BM_TfCandlesFoldedFromMinutes(benchmark::State& state) {
  ReplayFile file(/*covered=*/false);
  for (auto _ : state) {
    auto bars = load_tf_candles(*file.conn, "BTCUSDT", "binance", 0, span_ms, hour_ms);
    // Checked in every iteration, as each one folds anew and no warming call has vouched for the
    // result.
    if (!bars || bars->size() != hours) {
      state.SkipWithError("not 500 bars");
      return;
    }
    benchmark::DoNotOptimize(bars);
  }
  state.SetItemsProcessed(state.iterations() * hours);
}
BENCHMARK(BM_TfCandlesFoldedFromMinutes)->Unit(benchmark::kMillisecond);

void BM_BareSelectOfMinutesAndFold(benchmark::State& state) {
  ReplayFile file(/*covered=*/false);
  SQLite::Statement query(file.conn->db(),
                          "SELECT open_time,o,h,l,c,volume,quote_volume,taker_buy_base,taker_buy_quote,trades "
                          "FROM candles_1m WHERE symbol='BTCUSDT' AND source='binance' AND open_time>=0 "
                          "AND open_time<=17999940000 ORDER BY open_time");
  for (auto _ : state) {
    const auto minutes = select_rows(query);
    auto bars = aggregate_bars(minutes, hour_ms, span_ms);
    benchmark::DoNotOptimize(bars);
  }
  // Items are the hourly bars that come out, not the 30 000 minutes read, so the rate compares
  // directly with the store's own fold.
  state.SetItemsProcessed(state.iterations() * hours);
}
BENCHMARK(BM_BareSelectOfMinutesAndFold)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrune::bt::db
