// The tool jobs' request road on a hit and their number writer, each beside its anchor: cached lookups from
// eight tasks against a bare locked hash-map lookup with the same copy, and to_fixed_text against
// std::to_chars with the same decimals. Targets: at least 0.3 and 0.2 of the anchor.
#include "tools/cached_fetcher.hpp"
#include "tools/jsfmt.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>

#include <array>
#include <charconv>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "net/runtime/task_executor.hpp"

namespace kestrune::tools {
namespace {

constexpr int tasks = 8;
constexpr int lookups_per_task = 20000;
constexpr const char* cached_url =
    "https://fapi.binance.com/futures/data/topLongShortPositionRatio?symbol=BTCUSDT&period=5m&limit=1";
constexpr const char* cached_body =
    R"([{"symbol":"BTCUSDT","longShortAccount":"0.6021","longShortRatio":"1.5128","shortAccount":"0.3979",)"
    R"("timestamp":1797681600000}])";

// Answers once; every later lookup of the bench must be a hit.
class OneAnswerSource final : public FetchSource {
public:
  boost::asio::awaitable<Fetched> get(std::string) override {
    co_return boost::json::parse(cached_body);
  }
  boost::asio::awaitable<std::optional<std::string>> pressure() override { co_return std::nullopt; }
};

// Runs `tasks` copies of `body` on as many threads and waits for them all.
template <typename Body>
void run_tasks(Body body) {
  boost::asio::io_context context(tasks);
  for (int task = 0; task < tasks; ++task) {
    boost::asio::co_spawn(net::as_task_executor(context.get_executor()), body(), boost::asio::detached);
  }
  std::vector<std::thread> threads;
  for (int thread = 0; thread < tasks; ++thread) {
    threads.emplace_back([&context] { context.run(); });
  }
  for (auto& thread : threads) {
    thread.join();
  }
}

void BM_CachedFetcherHits(benchmark::State& state) {
  auto fetcher = CachedFetcher::create(std::make_shared<OneAnswerSource>());
  boost::asio::io_context warm;
  boost::asio::co_spawn(warm, fetcher->get(cached_url), boost::asio::detached);
  warm.run();
  for (auto _ : state) {
    run_tasks([&fetcher]() -> boost::asio::awaitable<void> {
      for (int lookup = 0; lookup < lookups_per_task; ++lookup) {
        auto hit = co_await fetcher->get(cached_url);
        benchmark::DoNotOptimize(hit);
      }
    });
  }
  state.SetItemsProcessed(state.iterations() * tasks * lookups_per_task);
}
BENCHMARK(BM_CachedFetcherHits)->Unit(benchmark::kMillisecond)->UseRealTime();

// The anchor: what a hit cannot do without, a lock, a hash lookup of the URL and a copy of the document.
void BM_LockedMapHits(benchmark::State& state) {
  std::mutex mutex;
  std::unordered_map<std::string, boost::json::value> map{{cached_url, boost::json::parse(cached_body)}};
  for (auto _ : state) {
    run_tasks([&]() -> boost::asio::awaitable<void> {
      for (int lookup = 0; lookup < lookups_per_task; ++lookup) {
        std::optional<boost::json::value> hit;
        {
          std::lock_guard lock(mutex);
          hit = map.find(std::string(cached_url))->second;
        }
        benchmark::DoNotOptimize(hit);
      }
      co_return;
    });
  }
  state.SetItemsProcessed(state.iterations() * tasks * lookups_per_task);
}
BENCHMARK(BM_LockedMapHits)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr std::array<double, 8> figures{65432.1, 0.012345, 1.005, -1.5e6, 99.995, 0.125, 123456789.987, 3.0};

void BM_ToFixedText(benchmark::State& state) {
  for (auto _ : state) {
    for (const double figure : figures) {
      auto text = to_fixed_text(figure, 2);
      benchmark::DoNotOptimize(text);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(figures.size()));
}
BENCHMARK(BM_ToFixedText);

// The anchor: the library's fixed writer with the same decimals into a string.
void BM_ToCharsFixed(benchmark::State& state) {
  for (auto _ : state) {
    for (const double figure : figures) {
      std::array<char, 64> buffer{};
      const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), figure, std::chars_format::fixed, 2);
      std::string text(buffer.data(), end.ptr);
      benchmark::DoNotOptimize(text);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(figures.size()));
}
BENCHMARK(BM_ToCharsFixed);

}  // namespace
}  // namespace kestrune::tools
