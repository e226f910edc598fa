// Cost of the limiter's common path, and many waiters on one bucket on a single thread.
#include "limits/bucket.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <cstdlib>
#include <vector>

namespace kestrune::limits {
namespace {

// Never short of tokens, no window: every acquire takes the common path.
constexpr BucketSpec roomy{"bench", 1e15, 1e15, 0, true};

boost::asio::awaitable<void> acquire_loop(benchmark::State& state, Bucket& bucket) {
  for (auto _ : state) {
    co_await bucket.acquire(Lane::live, 1);
  }
}

void BM_AcquireUncontended(benchmark::State& state) {
  Bucket bucket(roomy, system_limiter_time());
  boost::asio::io_context context;
  boost::asio::co_spawn(context, acquire_loop(state, bucket), boost::asio::detached);
  context.run();
}
BENCHMARK(BM_AcquireUncontended);

boost::asio::awaitable<void> wait_then_record(Bucket& bucket, int index, std::vector<int>& order) {
  co_await bucket.acquire(Lane::live, 1);
  order.push_back(index);
}

// 10000 waiters on a bucket of 100 tokens refilled at 100000 per second, all on one thread: one timer for
// the head of the line, the rest parked. Reports how far a waiter's turn strays from its arrival (0: in order).
void BM_TenThousandWaiters(benchmark::State& state) {
  constexpr int waiters = 10000;
  constexpr BucketSpec narrow{"bench", 100, 100000, 0, false};
  double max_displacement = 0;
  for (auto _ : state) {
    Bucket bucket(narrow, system_limiter_time());
    boost::asio::io_context context;
    std::vector<int> order;
    order.reserve(waiters);
    for (int index = 0; index < waiters; ++index) {
      boost::asio::co_spawn(context, wait_then_record(bucket, index, order), boost::asio::detached);
    }
    context.run();
    for (int turn = 0; turn < waiters; ++turn) {
      max_displacement = std::max<double>(max_displacement, std::abs(order[turn] - turn));
    }
  }
  state.counters["max_displacement"] = max_displacement;
}
BENCHMARK(BM_TenThousandWaiters)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace kestrune::limits
