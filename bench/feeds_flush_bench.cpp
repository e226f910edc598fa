// The flush detector's minute evaluation over a whole market: 700 coins with 76 minute bars each, the median,
// the volume cut and every coin's trigger windows (a flush in progress, every coin eligible, none overshooting).
// It runs once a minute inside the one-second scan, so its budget is 5 % of that second, 50 ms. Paired with a
// bare walk over the same bars and a sort of the 700 changes (the evaluation's floor).
#include <algorithm>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "feeds/flush_detector.hpp"

namespace kestrune::feeds {
namespace {

constexpr int coin_count = 700;
constexpr std::int64_t bars_per_coin = 76;
constexpr std::int64_t first_hour_min = 1'700'085'600'000 / 60000;
constexpr std::int64_t start_min = first_hour_min + 5;

std::vector<UniverseEntry> bench_universe() {
  std::vector<UniverseEntry> universe;
  for (int index = 0; index < coin_count; ++index) {
    universe.push_back({fmt::format("SYM{}USDT", index), 1.0 + index * 0.01, 3e6 + index * 1000.0});
  }
  return universe;
}

FlushState filled_state(const std::vector<UniverseEntry>& universe) {
  FlushState state;
  for (const auto& entry : universe) {
    auto& coin = flush_coin(state, entry.symbol);
    for (std::int64_t minute = start_min - bars_per_coin + 1; minute <= start_min; ++minute) {
      coin.bars.push_back({minute, entry.price, entry.price, entry.price});
    }
    coin.rsi = RsiState{1, 1, entry.price, first_hour_min * 60000};
    coin.ready = true;
  }
  state.last_minute = start_min;
  state.last_scan_s = start_min * 60 + 59;
  return state;
}

// Each iteration is the next minute's first scan, as the detector runs it: the closed minute is evaluated, then
// every coin takes its new bar and drops its oldest.
void BM_FlushMinuteEvaluation(benchmark::State& bench) {
  const auto universe = bench_universe();
  auto state = filled_state(universe);
  // Every median is a flush minute and every RSI passes, so the signal step walks every coin's windows.
  const FlushThresholds always{.threshold_pct = 1, .rsi_max = 100};
  std::int64_t now_ms = (start_min + 1) * 60000 + 500;
  for (auto _ : bench) {
    auto events = flush_scan(state, universe, now_ms, always);
    benchmark::DoNotOptimize(events);
    now_ms += 60000;
  }
  if (!state.active || state.coins_read != coin_count || state.signals != 0) {
    bench.SkipWithError("the evaluation did not run as set up");
  }
  bench.counters["budget_ms"] = 50;
}
BENCHMARK(BM_FlushMinuteEvaluation)->Unit(benchmark::kMillisecond);

void BM_FlushMinuteWalkAnchor(benchmark::State& bench) {
  const auto universe = bench_universe();
  const auto state = filled_state(universe);
  for (auto _ : bench) {
    std::vector<double> closes;
    closes.reserve(coin_count);
    double sum = 0;
    for (const auto& [symbol, coin] : state.coins) {
      for (const auto& bar : coin.bars) {
        sum += bar.low + bar.high;
      }
      closes.push_back(coin.bars.back().close);
    }
    std::sort(closes.begin(), closes.end());
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(closes);
  }
}
BENCHMARK(BM_FlushMinuteWalkAnchor)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrune::feeds
