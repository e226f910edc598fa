// The analyzer's per-window work beside its anchors: measure_window over one coin's job bundle (a day and a half
// of minute candles, hourly candles, the five statistics, funding, mark and index) against one pass over the
// bundle's lists; and the draw of control times away from 200 moves against a bare xorshift64 loop drawing
// whole minutes over the same range.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "analyzer/control_windows.hpp"
#include "analyzer/measure_window.hpp"
#include "job_bundle.hpp"
#include "types/time_units.hpp"

namespace kestrune::analyzer {
namespace {

using types::day_ms;
using types::hour_ms;
using types::minute_ms;

constexpr std::int64_t start_ms = 1'734'134'400'000;
constexpr std::int64_t bundle_from = start_ms - day_ms;
constexpr std::int64_t bundle_to = start_ms + 12 * hour_ms;
constexpr int windows = 20;  // spread over the bundle's last 12 hours

double price_at(std::int64_t t) { return 100 + 5 * std::sin(static_cast<double>(t / minute_ms) / 90.0); }

SymbolHistory bundle() { return bench::job_bundle(bundle_from, bundle_to, price_at); }

void BM_MeasureWindow(benchmark::State& state) {
  const SymbolHistory history = bundle();
  RunContext run;
  run.params.footprint = false;
  run.period_end = bundle_to;
  const UniverseEntry entry{"ABCUSDT", 0.01};
  std::vector<Move> moves;
  for (int i = 0; i < windows; ++i) {
    const std::int64_t t = start_ms + i * 30 * minute_ms;
    moves.push_back(Move{.start = t, .end = t + 5 * minute_ms, .peak = t + 10 * minute_ms, .from = 100, .to = 106,
                         .pct = 6, .dir = 0});
  }
  const OnchainReads reads{.range = [](const std::string&, std::int64_t, std::int64_t) { return std::vector<std::string>{}; },
                           .count = [](std::int64_t, std::int64_t) -> std::int64_t { return 0; }};
  for (auto _ : state) {
    for (const auto& move : moves) {
      benchmark::DoNotOptimize(measure_window(history, move.start, move, moves, entry, run, reads, bundle_to + day_ms));
    }
  }
  state.counters["windows_per_s"] = benchmark::Counter(windows, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MeasureWindow)->Unit(benchmark::kMicrosecond);

// The anchor: one pass over every list of the bundle per window.
void BM_BundlePass(benchmark::State& state) {
  const SymbolHistory history = bundle();
  for (auto _ : state) {
    for (int i = 0; i < windows; ++i) {
      double sum = 0;
      for (const auto& k : history.perp_1m) sum += k.close;
      for (const auto& k : *history.spot_1m) sum += k.close;
      for (const auto& k : history.perp_1h) sum += k.close;
      for (const auto* list : {&history.oi, &history.glsr, &history.ttar, &history.ttpr, &history.taker})
        for (const auto& p : *list) sum += p.value;
      for (const auto* list : {&history.funding, &history.mark, &history.index})
        for (const auto& p : *list) sum += p.value;
      benchmark::DoNotOptimize(sum);
    }
  }
  state.counters["windows_per_s"] = benchmark::Counter(windows, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BundlePass)->Unit(benchmark::kMicrosecond);

constexpr std::int64_t range_from = start_ms;
constexpr std::int64_t range_to = start_ms + 3 * day_ms;
constexpr std::uint64_t wanted = 40;

// 200 moves spread over three days.
std::vector<ExclusionWindow> exclusions() {
  std::vector<Move> moves;
  for (int i = 0; i < 200; ++i) {
    const std::int64_t t = range_from + i * 21 * minute_ms;
    moves.push_back(Move{.start = t, .end = t + 2 * minute_ms});
  }
  return move_exclusion_windows(moves);
}

void BM_SampleControlTimes(benchmark::State& state) {
  const auto excluded = exclusions();
  std::uint64_t seed = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(sample_control_times(seed++, wanted, range_from, range_to, 15 * minute_ms, excluded));
  }
  // Every draw the limit allows is made: the range is nearly all excluded.
  state.counters["draws_per_s"] = benchmark::Counter(wanted * 200, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SampleControlTimes)->Unit(benchmark::kMicrosecond);

// The anchor: the same number of xorshift64 steps, each taken to a whole minute of the range.
void BM_XorshiftDraws(benchmark::State& state) {
  const auto minutes = static_cast<std::uint64_t>((range_to - range_from) / minute_ms);
  std::uint64_t seed = 1;
  for (auto _ : state) {
    std::uint64_t x = seed++ | 1;
    std::int64_t sum = 0;
    for (std::uint64_t draw = 0; draw < wanted * 200; ++draw) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      sum += range_from + static_cast<std::int64_t>(x % minutes) * minute_ms;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["draws_per_s"] = benchmark::Counter(wanted * 200, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_XorshiftDraws)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestrune::analyzer
