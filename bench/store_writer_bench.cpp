// Sustained trade-writer throughput into the indexed trades table through the store, one trade at a time and in
// the hub's batches, against the plain SQLite limit of the same rows from one single-row prepared statement in
// one transaction, and the file size per million stored trades.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "store/store.hpp"
#include "store/trade_row.hpp"
#include "support/temp_dir.hpp"

namespace {

using kestrune::store::StoreOptions;
using kestrune::types::Trade;

constexpr std::int64_t rows_per_run = 200000;

// Trades of ten symbols and three venues, a few milliseconds apart, none of them big.
std::vector<Trade> sample_trades(std::int64_t count) {
  const std::string symbols[] = {"BTCUSDT", "ETHUSDT", "SOLUSDT",  "XRPUSDT",  "DOGEUSDT",
                                 "BNBUSDT", "ADAUSDT", "AVAXUSDT", "LINKUSDT", "TONUSDT"};
  std::vector<Trade> trades;
  trades.reserve(static_cast<std::size_t>(count));
  for (std::int64_t n = 0; n < count; ++n) {
    trades.push_back(Trade{.symbol = symbols[n % 10],
                           .px = 100 + static_cast<double>(n % 997) * 0.01,
                           .sz = 0.001 * static_cast<double>(1 + n % 50),
                           .ts = 1700000000000 + n * 3,
                           .id = 5000000000 + n,
                           .spot = n % 3 == 0,
                           .side = static_cast<std::uint8_t>(n & 1),
                           .venue = static_cast<kestrune::types::VenueId>(n % 3)});
  }
  return trades;
}

StoreOptions bench_options() {
  StoreOptions options;
  options.writer.flush_wait = std::chrono::minutes(5);
  return options;
}

// Opens the store with its schema and its writer; null, the run skipped, when that fails.
std::shared_ptr<kestrune::store::Store> open_bench_store(const std::filesystem::path& path, benchmark::State& state) {
  auto store = kestrune::store::open_store(path, bench_options());
  if (!store) {
    state.SkipWithError(store.error().c_str());
    return nullptr;
  }
  return std::move(*store);
}

std::int64_t store_bytes(const std::filesystem::path& dir) {
  std::int64_t bytes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    bytes += static_cast<std::int64_t>(entry.file_size());
  }
  return bytes;
}

void BM_TradeWriter(benchmark::State& state) {
  const auto trades = sample_trades(rows_per_run);
  for (auto _ : state) {
    state.PauseTiming();
    kestrune::testing::TempDir dir;
    const auto store = open_bench_store(dir / "tallowmere.db", state);
    if (!store) {
      return;
    }
    store->flush_writer();
    state.ResumeTiming();
    for (const auto& trade : trades) {
      store->queue_trade(trade);
    }
    store->flush_writer();
  }
  state.SetItemsProcessed(state.iterations() * rows_per_run);
}
BENCHMARK(BM_TradeWriter)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same rows handed over in batches of the argument's size, each under one lock, as the hub does.
void BM_TradeWriterBatches(benchmark::State& state) {
  const auto trades = sample_trades(rows_per_run);
  const auto batch_rows = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    kestrune::testing::TempDir dir;
    const auto store = open_bench_store(dir / "tallowmere.db", state);
    if (!store) {
      return;
    }
    store->flush_writer();
    state.ResumeTiming();
    for (std::size_t first = 0; first < trades.size(); first += batch_rows) {
      const auto last = std::min(trades.size(), first + batch_rows);
      store->queue_trades(std::vector<Trade>(trades.begin() + static_cast<std::ptrdiff_t>(first),
                                             trades.begin() + static_cast<std::ptrdiff_t>(last)));
    }
    store->flush_writer();
  }
  state.SetItemsProcessed(state.iterations() * rows_per_run);
}
BENCHMARK(BM_TradeWriterBatches)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

// The anchor: the same rows into the same indexed table by one prepared statement in one transaction.
void BM_PreparedInsertLoop(benchmark::State& state) {
  const auto trades = sample_trades(rows_per_run);
  for (auto _ : state) {
    state.PauseTiming();
    kestrune::testing::TempDir dir;
    const auto path = dir / "tallowmere.db";
    if (!open_bench_store(path, state)) {
      return;
    }
    SQLite::Database db(path.string(), SQLite::OPEN_READWRITE);
    db.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
    state.ResumeTiming();
    SQLite::Transaction transaction(db);
    SQLite::Statement insert(db, "INSERT INTO trades(ts,src,sym,px,sz,side,id) VALUES(?,?,?,?,?,?,?)");
    for (const auto& trade : trades) {
      insert.reset();
      kestrune::store::bind_trade_row(insert, trade);
      insert.exec();
    }
    transaction.commit();
  }
  state.SetItemsProcessed(state.iterations() * rows_per_run);
}
BENCHMARK(BM_PreparedInsertLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

// One million trades through the writer, then the folder's size (file, WAL and shared memory).
void BM_StoreSizePerMillion(benchmark::State& state) {
  constexpr std::int64_t million = 1000000;
  const auto trades = sample_trades(million);
  for (auto _ : state) {
    kestrune::testing::TempDir dir;
    {
      const auto store = open_bench_store(dir / "tallowmere.db", state);
      if (!store) {
        return;
      }
      for (const auto& trade : trades) {
        store->queue_trade(trade);
      }
      store->flush_writer();
    }
    state.counters["bytes_per_million"] = static_cast<double>(store_bytes(dir.path()));
  }
}
BENCHMARK(BM_StoreSizePerMillion)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
