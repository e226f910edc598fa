// The calendar list over a full calendar: 5000 unlocks of 1000 protocols from 40 days back to 100 days ahead,
// 700 priced contracts and a mark for every past unlock, merged, filtered, matched and built into rows. The page
// asks for it on every "unlocks" event and every minute, so its budget is 50 ms a call. Paired with writing the
// same events as the stored cache's text once (a walk over every field of every event).
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "unlocks/unlock_views.hpp"

namespace kestrune::unlocks {
namespace {

constexpr std::int64_t now_ms = 1'700'000'000'000;
constexpr int protocol_count = 1000;
constexpr int events_per_protocol = 5;
constexpr int contract_count = 700;

std::vector<Event> bench_events() {
  std::vector<Event> events;
  for (int protocol = 0; protocol < protocol_count; ++protocol) {
    for (int unlock = 0; unlock < events_per_protocol; ++unlock) {
      // 28 days apart, so no schedule is dense; four of each five fall in the list's window.
      const std::int64_t ts = now_ms + (unlock * 28 - 40 + protocol % 7) * day_ms + protocol;
      events.push_back(Event{.id = fmt::format("p{}:{}", protocol, ts / 1000),
                             .ts = ts,
                             .name = fmt::format("Protocol {}", protocol),
                             .coin = fmt::format("C{}", protocol),
                             .gecko = fmt::format("coin-{}", protocol),
                             .slug = fmt::format("p{}", protocol),
                             .tokens = 1e6 + protocol,
                             .price = 1.0,
                             .circ = 1e9,
                             .allocs = {{"Team", "insiders", 5e5}, {"Investors", "privateSale", 3e5},
                                        {"Ecosystem", "ecosystem", 2e5 + protocol}}});
    }
  }
  return events;
}

PriceMap bench_prices() {
  PriceMap prices;
  for (int contract = 0; contract < contract_count; ++contract) {
    prices.emplace(contract % 10 == 0 ? fmt::format("1000C{}USDT", contract) : fmt::format("C{}USDT", contract),
                   contract % 10 == 0 ? 1000.0 : 1.1);
  }
  return prices;
}

Marks bench_marks(const std::vector<Event>& events, const PriceMap& prices) {
  Marks marks;
  const PriceIndex index(prices);
  for (const auto& event : events) {
    if (event.ts <= now_ms) {
      if (const auto match = find_futures_price(event.coin, event.price, index)) {
        marks.emplace(mark_key(match->symbol, event.ts), 1.0);
      }
    }
  }
  return marks;
}

void BM_UnlockListView(benchmark::State& bench) {
  const auto events = bench_events();
  const auto prices = bench_prices();
  const Unlocks unlocks(events, now_ms, {}, bench_marks(events, prices));
  std::size_t rows = 0;
  for (auto _ : bench) {
    auto reply = list_view(unlocks, prices, now_ms);
    rows = reply.at("items").get_array().size();
    benchmark::DoNotOptimize(reply);
  }
  if (rows < 1000) {
    bench.SkipWithError("the window holds fewer rows than set up");
  }
  bench.counters["rows"] = static_cast<double>(rows);
  bench.counters["budget_ms"] = 50;
}
BENCHMARK(BM_UnlockListView)->Unit(benchmark::kMillisecond);

void BM_UnlockCacheTextAnchor(benchmark::State& bench) {
  const Cache cache{.ver = cache_version, .fetched = now_ms, .events = bench_events()};
  for (auto _ : bench) {
    auto text = write_cache(cache);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_UnlockCacheTextAnchor)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrune::unlocks
