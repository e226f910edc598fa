// The user alerts on the hot path and in their periodic pass. on_trade runs for every live trade: its cost per
// trade is read against the hub's own per-trade ingest (BM_HubIngest/1, same run). One evaluate pass of 100
// weekly bar alerts over three days of one symbol's flow is read against the 2 s period it must fit in.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "aggregate/flow_state.hpp"
#include "alerts/alerts.hpp"
#include "store/store.hpp"
#include "support/temp_dir.hpp"
#include "types/clock.hpp"

namespace {

namespace alerts = kestrune::alerts;
using kestrune::types::Trade;

constexpr std::int64_t alerts_now_ms = 1'700'086'440'000;
constexpr std::int64_t alert_trades = 1'000'000;

alerts::AlertDef bench_alert(std::string id, std::string symbol, std::string kind, boost::json::object params) {
  return alerts::AlertDef{.id = std::move(id), .symbol = std::move(symbol), .kind = std::move(kind),
                          .enabled = true, .params = std::move(params)};
}

// Live trades of one symbol from its 16 sources, prices between 40000 and 40070.
std::vector<Trade> alert_bench_trades(std::int64_t count) {
  std::vector<Trade> trades;
  trades.reserve(static_cast<std::size_t>(count));
  for (std::int64_t index = 0; index < count; ++index) {
    const auto source = static_cast<std::uint8_t>(index % 16);
    trades.push_back(Trade{.symbol = "BTCUSDT",
                           .px = 40000 + static_cast<double>(index % 700) * 0.1,
                           .sz = 0.001 * static_cast<double>(1 + index % 500),
                           .ts = alerts_now_ms - 1000 + index * 1000 / count,
                           .id = 1 + index / 16,
                           .spot = (source & 1) != 0,
                           .side = static_cast<std::uint8_t>(index % 3 == 0),
                           .venue = static_cast<kestrune::types::VenueId>(source / 2)});
  }
  return trades;
}

// 5 alerts on the traded symbol that never fire (two above, two below, a whale) and 50 on other symbols.
void BM_AlertsOnTrade(benchmark::State& state) {
  kestrune::testing::TempDir dir;
  auto store = kestrune::store::open_store(dir / "tallowmere.db").value();
  const kestrune::types::ManualClock clock{alerts_now_ms};
  alerts::Alerts engine(store, clock);
  for (int level = 0; level < 2; ++level) {
    engine.save(bench_alert(fmt::format("up{}", level), "BTCUSDT", "price_above", {{"price", 50000 + level}}));
    engine.save(bench_alert(fmt::format("down{}", level), "BTCUSDT", "price_below", {{"price", 30000 - level}}));
  }
  engine.save(bench_alert("whale", "BTCUSDT", "whale", {{"notional", 1e12}}));
  for (int other = 0; other < 50; ++other) {
    engine.save(bench_alert(fmt::format("o{}", other), fmt::format("C{}USDT", other), "price_above", {{"price", 1}}));
  }
  const auto trades = alert_bench_trades(alert_trades);
  for (auto _ : state) {
    for (const auto& trade : trades) {
      engine.on_trade(trade);
    }
  }
  if (!engine.log().empty()) {
    state.SkipWithError("an alert fired");
  }
  state.SetItemsProcessed(state.iterations() * alert_trades);
}
BENCHMARK(BM_AlertsOnTrade)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// One symbol's flow, three days of minutes (the retention) with trades from every source over 300 rows.
class BenchMarket final : public alerts::AlertMarket {
public:
  BenchMarket() {
    constexpr std::int64_t minutes = 3 * 1440;
    constexpr std::int64_t per_minute = 60;
    std::int64_t id = 0;
    for (std::int64_t minute = 0; minute < minutes; ++minute) {
      for (std::int64_t index = 0; index < per_minute; ++index) {
        const auto source = static_cast<std::uint8_t>(index % 16);
        flow_.ingest(Trade{.symbol = "BTCUSDT",
                           .px = 40000 + static_cast<double>((minute * 7 + index) % 300) * 0.1,
                           .sz = 0.01 * static_cast<double>(1 + index % 50),
                           .ts = alerts_now_ms - (minutes - minute) * 60000 + index * 900,
                           .id = ++id,
                           .spot = (source & 1) != 0,
                           .side = static_cast<std::uint8_t>(index % 3 == 0),
                           .venue = static_cast<kestrune::types::VenueId>(source / 2)});
      }
    }
  }
  bool holds(const std::string& symbol) const override { return symbol == "BTCUSDT"; }
  bool read_flow(const std::string& symbol,
                 const std::function<void(const kestrune::aggregate::FlowState&)>& read) const override {
    if (!holds(symbol)) {
      return false;
    }
    std::lock_guard lock(mutex_);
    read(flow_);
    return true;
  }
  std::int64_t session_off_ms() const override { return 0; }
  std::vector<alerts::FundingReading> funding_with_oi(const std::string&) const override { return {}; }

private:
  mutable std::mutex mutex_;
  kestrune::aggregate::FlowState flow_{0.1};
};

// 100 weekly bar alerts (half bar delta, half imbalance) that never fire, so every pass measures them all.
void BM_AlertsEvaluateWeeklyBars(benchmark::State& state) {
  kestrune::testing::TempDir dir;
  auto store = kestrune::store::open_store(dir / "tallowmere.db").value();
  const kestrune::types::ManualClock clock{alerts_now_ms};
  alerts::Alerts engine(store, clock);
  for (int index = 0; index < 100; ++index) {
    const bool delta = index % 2 == 0;
    engine.save(bench_alert(fmt::format("bar{}", index), "BTCUSDT", delta ? "bar_delta" : "imbalance",
                            delta ? boost::json::object{{"tf_min", 10080}, {"value", 1e15}}
                                  : boost::json::object{{"tf_min", 10080}, {"ratio", 1e9}, {"min_vol", 1e9}}));
  }
  const BenchMarket market;
  for (auto _ : state) {
    engine.evaluate(market);
  }
  if (!engine.log().empty()) {
    state.SkipWithError("an alert fired");
  }
  state.counters["share_of_period"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * 2.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AlertsEvaluateWeeklyBars)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
