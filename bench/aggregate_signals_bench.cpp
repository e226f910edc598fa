// Speed of the footprint signal detector: three days of one-minute bars of about 200 rows each, against the
// detector it replaced (kept in the tests as their reference) and the time to merely walk the same bars and their
// rows, the floor of any pass over them.
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "aggregate/signal_detector.hpp"
#include "aggregate/signal_reference.hpp"

namespace kestrune::aggregate {
namespace {

constexpr std::int64_t bar_count = 4320;
constexpr std::int64_t rows_per_bar = 200;
constexpr std::int64_t minute = 60000;

// A random walk of bars, each spanning about 200 one-tick rows around its centre, volumes skewed like real flow.
std::vector<FlowBar> make_bars() {
  std::mt19937_64 random(7);
  std::lognormal_distribution<double> volume(0, 1.2);
  std::normal_distribution<double> drift(0, 20);
  std::vector<FlowBar> bars;
  bars.reserve(bar_count);
  double centre = 100000;
  for (std::int64_t index = 0; index < bar_count; ++index) {
    FlowBar bar;
    bar.t = index * minute;
    const auto low_row = static_cast<std::int64_t>(centre) - rows_per_bar / 2;
    for (std::int64_t row = low_row; row < low_row + rows_per_bar; ++row) {
      const double sell = volume(random);
      const double buy = volume(random);
      bar.rows.push_back(row, sell, buy);
      bar.delta += buy - sell;
      bar.vol += buy + sell;
    }
    bar.open = static_cast<double>(low_row + rows_per_bar / 2);
    centre += drift(random);
    bar.close = centre;
    bar.low = static_cast<double>(low_row);
    bar.high = static_cast<double>(low_row + rows_per_bar - 1);
    bars.push_back(std::move(bar));
  }
  return bars;
}

const std::vector<FlowBar>& bars() {
  static const std::vector<FlowBar> made = make_bars();
  return made;
}

const std::vector<reference::Bar>& reference_bars() {
  static const std::vector<reference::Bar> made = [] {
    std::vector<reference::Bar> old;
    for (const auto& bar : bars()) {
      reference::Bar copy{.open = bar.open, .high = bar.high, .low = bar.low, .close = bar.close, .t = bar.t,
                          .delta = bar.delta, .fallback_share = bar.fallback_share};
      for (const auto& [row, sides] : bar.rows) {
        copy.rows.emplace(row, sides);
      }
      old.push_back(std::move(copy));
    }
    return old;
  }();
  return made;
}

std::vector<Signal> detect() { return detect_signals(bars(), {}, SignalConfig{}, /*tick=*/1, /*group=*/1, minute); }

std::vector<Signal> detect_as_before() {
  return reference::detect_signals(reference_bars(), {}, SignalConfig{}, /*tick=*/1, /*group=*/1, minute);
}

void BM_DetectSignals(benchmark::State& state) {
  std::size_t found = 0;
  for (auto _ : state) {
    const auto signals = detect();
    found = signals.size();
    benchmark::DoNotOptimize(signals.data());
  }
  state.counters["signals"] = static_cast<double>(found);
  // The answer must be the replaced detector's, signal for signal.
  state.counters["equal_to_before"] = detect() == detect_as_before() ? 1 : 0;
}
BENCHMARK(BM_DetectSignals)->Unit(benchmark::kMillisecond);

void BM_DetectSignalsAsBefore(benchmark::State& state) {
  for (auto _ : state) {
    const auto signals = detect_as_before();
    benchmark::DoNotOptimize(signals.data());
  }
}
BENCHMARK(BM_DetectSignalsAsBefore)->Unit(benchmark::kMillisecond);

void BM_WalkBars(benchmark::State& state) {
  const auto& input = bars();
  for (auto _ : state) {
    double total = 0;
    for (const auto& bar : input) {
      for (const auto& [row, sides] : bar.rows) {
        total += sides.first + sides.second;
      }
    }
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_WalkBars)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrune::aggregate
