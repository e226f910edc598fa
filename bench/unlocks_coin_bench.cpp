// One coin's unlock page over a full calendar (5000 unlocks of 1000 protocols and the coin's own 18) with every
// past window already in the cache and the next unlock beyond the run-up's reach, so no request is sent: the
// page's own work, which a reopened coin costs, against its 5 ms budget a call. Paired with the copy of the
// whole merged calendar, which the calendar list starts from and the coin view leaves out.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>

#include "unlocks/coin_view.hpp"
#include "unlocks/unlock_views.hpp"

namespace kestrune::unlocks {
namespace {

constexpr std::int64_t coin_now_ms = 1'700'000'000'000;
constexpr int coin_bench_protocols = 1000;

std::vector<Event> coin_bench_events() {
  std::vector<Event> events;
  const auto event = [](int protocol, std::int64_t ts) {
    return Event{.id = fmt::format("p{}:{}", protocol, ts / 1000), .ts = ts, .name = fmt::format("Protocol {}", protocol),
                 .coin = fmt::format("C{}", protocol), .slug = fmt::format("p{}", protocol), .tokens = 1e6,
                 .price = 1.0, .circ = 1e9,
                 .allocs = {{"Team", "insiders", 5e5}, {"Investors", "privateSale", 3e5}, {"Ecosystem", "ecosystem", 2e5}}};
  };
  for (int protocol = 0; protocol < coin_bench_protocols; ++protocol) {
    for (int unlock = 0; unlock < 5; ++unlock) {
      events.push_back(event(protocol, coin_now_ms + (unlock * 28 - 40 + protocol % 7) * day_ms + protocol));
    }
  }
  for (int month = -12; month < 6; ++month) {
    events.push_back(event(coin_bench_protocols, day_start(coin_now_ms) + (month * 30 + 20) * day_ms + 3600000));
  }
  return events;
}

void BM_UnlockCoinViewCached(benchmark::State& bench) {
  const auto events = coin_bench_events();
  const PriceMap prices{{"C1000USDT", 1.05}, {"C1USDT", 1.1}, {"1000C2USDT", 1000}};
  Unlocks unlocks(events, coin_now_ms, {}, {});
  for (const auto& event : events) {
    if (event.coin == "C1000" && event.ts <= coin_now_ms) {
      std::vector<adapters::DayCandle> rows;
      const auto start = day_start(event.ts) - path_reach_ms;
      for (int day = 0; day < window_days; ++day) {
        rows.push_back({start + day * day_ms, 1.0, 1.0 + day / 100.0});
      }
      unlocks.store_kline_window("C1000USDT", start, std::move(rows));
    }
  }
  auto limiter = limits::Limiter::create();
  if (!limiter) {
    bench.SkipWithError("no limiter");
    return;
  }
  boost::asio::io_context context;
  std::size_t paths = 0;
  for (auto _ : bench) {
    auto done = boost::asio::co_spawn(context, coin_unlock_view(**limiter, unlocks, prices, coin_now_ms, "p1000"),
                                      boost::asio::use_future);
    context.restart();
    context.run();
    auto reply = done.get();
    paths = reply ? reply->at("paths").as_array().size() : 0;
    benchmark::DoNotOptimize(reply);
  }
  if (paths != coin_view_paths) {
    bench.SkipWithError("the view sent requests or missed its paths");
  }
  bench.counters["budget_ms"] = 5;
}
BENCHMARK(BM_UnlockCoinViewCached)->Unit(benchmark::kMillisecond);

void BM_UnlockMergedCalendarAnchor(benchmark::State& bench) {
  const Unlocks unlocks(coin_bench_events(), coin_now_ms, {}, {});
  for (auto _ : bench) {
    auto events = unlocks.merged_events();
    benchmark::DoNotOptimize(events);
  }
}
BENCHMARK(BM_UnlockMergedCalendarAnchor)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrune::unlocks
