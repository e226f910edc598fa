// The statistics panel's reply built from recorded inputs of a busy symbol (100 hourly closes, a week of daily
// volumes, a day of open interest on every venue, a week of funding, CoinGecko market data and positioning) and
// written as the command's JSON. Its anchor is the budget of 1 ms per call: "vs_1ms" is the time per call
// divided by 1 ms.
#include <cmath>
#include <cstdint>

#include <benchmark/benchmark.h>
#include <boost/json/parse.hpp>

#include "stats/stats_reply.hpp"
#include "types/json_write.hpp"

namespace kestrune::stats {
namespace {

constexpr std::int64_t bench_now_ms = 1'700'000'000'000;
constexpr std::int64_t five_minutes_ms = 300'000;

StatsInputs recorded_inputs() {
  StatsInputs inputs{.symbol = "BTCUSDT", .base = "BTC"};
  inputs.binance.ticker = adapters::StatsTicker{.last_price = 50000, .change_pct = 2.4, .quote_volume = 9.1e9};
  inputs.binance.premium = adapters::StatsPremium{.mark = 50010, .index = 50000, .funding_rate = 0.00031};
  inputs.binance.spot_quote_volume = 2.2e9;
  for (int hour = 0; hour < 100; ++hour) {
    inputs.binance.closes.push_back(50000 + 400 * std::sin(hour * 0.3) + hour * 3);
  }
  inputs.binance.daily_volumes = {8.1e9, 7.7e9, 6.9e9, 9.4e9, 7.2e9, 6.6e9, 8.8e9};
  inputs.cg_market = boost::json::parse(
      R"({"id":"bitcoin","symbol":"btc","market_cap":980000000000,"fully_diluted_valuation":1050000000000,)"
      R"("circulating_supply":19600000,"max_supply":21000000,"total_supply":21000000,"ath":69000,)"
      R"("ath_change_percentage":-27.5})");
  inputs.oi_now_usd = 3.1e10;
  for (const auto venue : types::all_venues) {
    for (std::int64_t ts = bench_now_ms - 93'600'000; ts <= bench_now_ms; ts += five_minutes_ms) {
      inputs.oi_series.push_back({.ts = ts, .exchange = venue, .symbol = "BTCUSDT",
                                  .usd = 3e9 + static_cast<double>(ts % 7'000'000), .base = 1});
    }
  }
  for (int settled = 0; settled < 21; ++settled) {
    inputs.funding_pct.push_back(0.01 + settled * 0.0005);
  }
  inputs.positioning = types::PositioningPoint{.ts = bench_now_ms, .gls = 1.9, .tpl = 1.3, .tal = 1.6, .taker = 0.95};
  return inputs;
}

void BM_StatsReplyFromRecordedInputs(benchmark::State& state) {
  const StatsInputs inputs = recorded_inputs();
  for (auto _ : state) {
    auto text = types::write_json(build_stats_reply(inputs, bench_now_ms));
    benchmark::DoNotOptimize(text);
  }
  state.counters["vs_1ms"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1e-3,
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StatsReplyFromRecordedInputs);

}  // namespace
}  // namespace kestrune::stats
