// Speed of the trade flow store: ingest from 16 sources, and footprint bars over three days of minutes.
// Each is paired with a plain sum over the same data, the memory-bandwidth floor of any pass over it; the
// ingest also with the bare aggregation of the same trades.
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "aggregate/bars.hpp"
#include "aggregate/flow_state.hpp"
#include "types/price_rows.hpp"
#include "types/trade.hpp"

namespace kestrune::aggregate {
namespace {

constexpr std::size_t sources = 16;
constexpr std::size_t ingest_trades = 1 << 20;
constexpr std::int64_t start_ms = 1704067200000;  // 2024-01-01
constexpr double tick = 0.1;

// Trades of one symbol interleaved over 16 sources, about 700 a minute, prices wandering around 100.
std::vector<types::Trade> make_trades(std::size_t count, std::int64_t trades_per_minute, int spread_ticks) {
  std::mt19937_64 random(42);
  std::uniform_int_distribution<int> offset(-spread_ticks / 2, spread_ticks / 2);
  std::uniform_real_distribution<double> size(0.001, 5.0);
  std::vector<types::Trade> trades;
  trades.reserve(count);
  for (std::size_t index = 0; index < count; ++index) {
    const auto source = static_cast<unsigned>(index % sources);
    trades.push_back(types::Trade{
        .symbol = "BTCUSDT",
        .px = 100.0 + offset(random) * tick,
        .sz = size(random),
        .ts = start_ms + static_cast<std::int64_t>(index) * 60000 / trades_per_minute,
        .id = static_cast<std::int64_t>(index / sources + 1),
        .spot = source % 2 == 1,
        .side = static_cast<std::uint8_t>(random() & 1),
        .venue = static_cast<types::VenueId>(source / 2),
    });
  }
  return trades;
}

const std::vector<types::Trade>& ingest_fixture() {
  static const auto trades = make_trades(ingest_trades, 700, 300);
  return trades;
}

// Steady state: the state and its de-duplication windows stay warm, each round brings ids not seen before.
void BM_aggregate_ingest_16_sources(benchmark::State& state) {
  auto trades = ingest_fixture();
  FlowState flow(tick);
  flow.set_primary(0);
  std::int64_t round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::int64_t id_offset = round++ * static_cast<std::int64_t>(ingest_trades);
    for (std::size_t index = 0; index < trades.size(); ++index) {
      trades[index].id = static_cast<std::int64_t>(index / sources + 1) + id_offset;
    }
    state.ResumeTiming();
    std::size_t accepted = 0;
    for (const auto& trade : trades) {
      accepted += flow.ingest(trade) ? 1 : 0;
    }
    benchmark::DoNotOptimize(accepted);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * trades.size()));
}
BENCHMARK(BM_aggregate_ingest_16_sources)->Unit(benchmark::kMillisecond);

void BM_aggregate_ingest_baseline_sum(benchmark::State& state) {
  const auto& trades = ingest_fixture();
  for (auto _ : state) {
    double sum = 0;
    for (const auto& trade : trades) {
      sum += trade.px * trade.sz;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * trades.size()));
}
BENCHMARK(BM_aggregate_ingest_baseline_sum)->Unit(benchmark::kMillisecond);

// The aggregation alone, the ingest's anchor: each trade folded into its minute's cells by source and tick row
// in the same flat table, with no de-duplication, candles or statistics. Minutes stay from round to round, as
// the flow state's do.
void BM_aggregate_ingest_bare_aggregation(benchmark::State& state) {
  const auto& trades = ingest_fixture();
  std::map<std::int64_t, CellMap> minutes;
  for (auto _ : state) {
    CellMap* cells = nullptr;
    std::int64_t current = -1;
    for (const auto& trade : trades) {
      const std::int64_t minute = trade.ts - trade.ts % minute_ms;
      if (minute != current) {
        cells = &minutes[minute];
        current = minute;
      }
      CellVolume& cell = *cells->insert(cell_key(types::source_id(trade.venue, trade.spot), types::tick_row(trade.px, tick))).first;
      (trade.side == 1 ? cell.sell : cell.buy) += static_cast<float>(trade.sz);
    }
    benchmark::DoNotOptimize(minutes);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * trades.size()));
}
BENCHMARK(BM_aggregate_ingest_bare_aggregation)->Unit(benchmark::kMillisecond);

constexpr std::int64_t bar_days = 3;
constexpr std::int64_t bar_minutes = bar_days * 1440;

// Three days of minutes with about 300 cells each (one source, 300 price ticks).
const FlowState& bars_fixture() {
  static const auto flow = [] {
    auto built = std::make_unique<FlowState>(tick);
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> size(0.001, 5.0);
    std::int64_t id = 0;
    for (std::int64_t minute = 0; minute < bar_minutes; ++minute) {
      for (int row = 0; row < 300; ++row) {
        built->ingest(types::Trade{.symbol = "BTCUSDT",
                                   .px = 100.0 + row * tick,
                                   .sz = size(random),
                                   .ts = start_ms + minute * 60000 + row,
                                   .id = ++id,
                                   .side = static_cast<std::uint8_t>(row & 1)});
      }
    }
    return built;
  }();
  return *flow;
}

void BM_aggregate_footprint_3_days(benchmark::State& state) {
  const FlowState& flow = bars_fixture();
  for (auto _ : state) {
    auto bars = flow::bucket_trades(flow, 60000, start_ms, start_ms + bar_minutes * 60000, 1, types::all_mask);
    benchmark::DoNotOptimize(bars);
  }
}
BENCHMARK(BM_aggregate_footprint_3_days)->Unit(benchmark::kMillisecond);

void BM_aggregate_footprint_baseline_sum(benchmark::State& state) {
  std::vector<CellVolume> cells;
  for (const auto& [start, minute] : bars_fixture().minutes()) {
    minute.cells.for_each([&](std::uint64_t, const CellVolume& cell) { cells.push_back(cell); });
  }
  for (auto _ : state) {
    float sum = 0;
    for (const auto& cell : cells) {
      sum += cell.sell + cell.buy;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["cells"] = static_cast<double>(cells.size());
}
BENCHMARK(BM_aggregate_footprint_baseline_sum)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrune::aggregate
