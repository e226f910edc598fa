// The trade simulator run to its horizon over 60 days of minutes (86 400 candles, 180 funding settlements every
// 8 hours): a long entered at the market with three targets, the first two reached and the third not, so the
// position stays open to the last minute. Paired with a bare walk reading the open, high, low and close of the
// same candles (the floor of any per-minute work); the goal is at most 3x that walk.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <benchmark/benchmark.h>

#include "bt/sim/trade.hpp"

namespace kestrune::bt::sim {
namespace {

constexpr std::int64_t start_ms = 1704067200000;
constexpr std::int64_t minute_count = 86400;
constexpr std::int64_t settlement_every_ms = 8 * 60 * minute_ms;

// Rising from 100 to 110 over the 60 days, a point either side of each minute's open.
const std::vector<Candle>& sixty_days() {
  static const auto candles = [] {
    std::vector<Candle> out;
    out.reserve(minute_count);
    for (std::int64_t i = 0; i < minute_count; ++i) {
      const double open = 100 + 10 * static_cast<double>(i) / minute_count;
      out.push_back({.open_time = start_ms + i * minute_ms, .o = open, .h = open + 0.5, .l = open - 0.5,
                     .c = open + 0.1});
    }
    return out;
  }();
  return candles;
}

const std::vector<Settlement>& settlements() {
  static const auto out = [] {
    std::vector<Settlement> list;
    for (std::int64_t t = start_ms; t < start_ms + minute_count * minute_ms; t += settlement_every_ms) {
      list.push_back({t, 0.0001});
    }
    return list;
  }();
  return out;
}

void BM_SimRunToHorizon(benchmark::State& state) {
  const Plan plan{.side = Side::long_side,
                  .entry1 = {.pct = 100},
                  .sl = 90,
                  .tps = {{.price = 103, .pct = 30}, {.price = 106, .pct = 30}, {.price = 112, .pct = 40}}};
  const auto placed = place_plan(plan, SimConfig{}, start_ms, 100);
  if (!placed || settlements().size() != 180) {
    state.SkipWithError("the plan or the settlements are not as meant");
    return;
  }
  for (auto _ : state) {
    auto trade = *placed;
    run_to_horizon(trade, sixty_days(), settlements());
    if (trade.close_reason != "horizon reached" || trade.fills.size() != 4) {
      state.SkipWithError("the trade did not run to its horizon with two targets");
      return;
    }
    benchmark::DoNotOptimize(trade);
  }
  state.SetItemsProcessed(state.iterations() * minute_count);
}
BENCHMARK(BM_SimRunToHorizon)->Unit(benchmark::kMicrosecond);

void BM_SimBareCandleWalk(benchmark::State& state) {
  const auto& candles = sixty_days();
  for (auto _ : state) {
    double sum = 0;
    for (const auto& candle : candles) {
      sum += candle.o + candle.h + candle.l + candle.c;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * minute_count);
}
BENCHMARK(BM_SimBareCandleWalk)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestrune::bt::sim
