// The move detector over a run's worth of minute bars (500 coins x 3 days), quiet and trending, at two bar
// limits, beside its anchor: one bare pass that folds each bar's high and low. And the trade replay's folding
// of aggregated-trades pages into minute bars beside Boost.JSON's parse of the same text.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <boost/json/parse.hpp>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "analyzer/detect.hpp"
#include "analyzer/replay_bars.hpp"

namespace kestrune::analyzer {
namespace {

constexpr int coins = 500;
constexpr int bars_per_coin = 3 * 1440;

// Quiet: a walk of 0.05 % steps, no 5 % move. Trending: 0.4 % steps with a drift, moves every few hours.
std::vector<std::vector<Kline>> series(bool trending) {
  std::mt19937_64 rng(trending ? 7 : 3);
  std::normal_distribution<double> step(trending ? 0.0004 : 0, trending ? 0.004 : 0.0005);
  std::vector<std::vector<Kline>> out(coins);
  for (auto& bars : out) {
    double mid = 100;
    bars.reserve(bars_per_coin);
    for (int i = 0; i < bars_per_coin; ++i) {
      const double next = mid * (1 + step(rng));
      bars.push_back(Kline{.open_time = i * 60'000LL, .open = mid, .high = std::max(mid, next) * 1.0005,
                           .low = std::min(mid, next) * 0.9995, .close = next});
      mid = next;
    }
  }
  return out;
}

const std::vector<std::vector<Kline>>& quiet() {
  static const auto s = series(false);
  return s;
}
const std::vector<std::vector<Kline>>& trending() {
  static const auto s = series(true);
  return s;
}

void BM_FindMoves(benchmark::State& state) {
  const auto& all = state.range(0) ? trending() : quiet();
  const auto max_bars = static_cast<std::uint64_t>(state.range(1));
  std::size_t moves = 0;
  for (auto _ : state) {
    moves = 0;
    for (const auto& bars : all) moves += find_moves(bars, 5, max_bars).size();
    benchmark::DoNotOptimize(moves);
  }
  state.counters["moves"] = static_cast<double>(moves);
  state.counters["bars_per_s"] =
      benchmark::Counter(static_cast<double>(coins) * bars_per_coin, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FindMoves)->ArgsProduct({{0, 1}, {15, 120}})->ArgNames({"trending", "max_bars"})->Unit(benchmark::kMillisecond);

// The anchor: one pass folding high and low over the same bars.
void BM_FoldHighLow(benchmark::State& state) {
  const auto& all = state.range(0) ? trending() : quiet();
  for (auto _ : state) {
    double high = 0;
    double low = 1e300;
    for (const auto& bars : all)
      for (const auto& k : bars) {
        high = std::max(high, k.high);
        low = std::min(low, k.low);
      }
    benchmark::DoNotOptimize(high);
    benchmark::DoNotOptimize(low);
  }
  state.counters["bars_per_s"] =
      benchmark::Counter(static_cast<double>(coins) * bars_per_coin, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FoldHighLow)->Arg(0)->Arg(1)->ArgName("trending")->Unit(benchmark::kMillisecond);

// 400 pages of 1000 trades as Binance writes them.
const std::vector<std::string>& trade_pages() {
  static const auto pages = [] {
    std::vector<std::string> out;
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> move(-0.05, 0.05);
    double price = 100;
    std::int64_t id = 1;
    std::int64_t t = 1'700'000'000'000;
    for (int page = 0; page < 400; ++page) {
      std::string text = "[";
      for (int i = 0; i < 1000; ++i, ++id, t += 250) {
        price = std::max(1.0, price + move(rng));
        text += fmt::format(R"({}{{"a":{},"p":"{:.2f}","q":"{:.3f}","f":{},"l":{},"T":{},"m":{}}})", i ? "," : "", id,
                            price, 0.001 * static_cast<double>(id % 977), id, id, t, id % 3 == 0 ? "true" : "false");
      }
      out.push_back(text + "]");
    }
    return out;
  }();
  return pages;
}

void BM_ReplayFold(benchmark::State& state) {
  const auto& pages = trade_pages();
  for (auto _ : state) {
    ReplayBars bars(0.01, 2);
    for (const auto& text : pages) {
      const auto page = boost::json::parse(text);
      for (const auto& element : page.as_array()) bars.add(read_agg_trade(element).trade);
    }
    benchmark::DoNotOptimize(bars.bars_in_time_order());
  }
  state.counters["pages_per_s"] = benchmark::Counter(400, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReplayFold)->Unit(benchmark::kMillisecond);

void BM_ReplayParseOnly(benchmark::State& state) {
  const auto& pages = trade_pages();
  for (auto _ : state)
    for (const auto& text : pages) benchmark::DoNotOptimize(boost::json::parse(text));
  state.counters["pages_per_s"] = benchmark::Counter(400, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReplayParseOnly)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrune::analyzer
