#include "net/runtime/task.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <gtest/gtest.h>

#include "net/runtime/blocking.hpp"
#include "net/runtime/channel.hpp"
#include "net/runtime/clock.hpp"
#include "net/runtime/runtime.hpp"
#include "net/runtime/task_local.hpp"
#include "support/run_co.hpp"
#include "support/yield_until.hpp"

namespace kestrune::net {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::run_co;
using testing::yield_until;

asio::awaitable<int> answer(int value) { co_return value; }

asio::awaitable<void> throw_runtime_error() {
  throw std::runtime_error("broken invariant");
  co_return;
}

TEST(RuntimeTask, JoinHandsOverTheValueOnce) {
  run_co([]() -> asio::awaitable<void> {
    auto handle = spawn(co_await asio::this_coro::executor, answer(42));
    EXPECT_EQ(co_await handle.join(), 42);
    EXPECT_EQ(co_await handle.join(), std::unexpected(std::string("task result already taken")));
    EXPECT_TRUE(handle.is_finished());
  }());
}

TEST(RuntimeTask, EscapedExceptionBecomesFailureText) {
  auto result = run_co([]() -> asio::awaitable<TaskResult<void>> {
    co_return co_await spawn(co_await asio::this_coro::executor, throw_runtime_error()).join();
  }());
  EXPECT_EQ(result, std::unexpected(std::string("task failed: broken invariant")));
}

// Counts loop turns into `progress` and records whether its guard's destructor ran.
asio::awaitable<void> wait_forever(std::shared_ptr<std::atomic<int>> turns, std::shared_ptr<std::atomic<bool>> unwound,
                                   Receiver<int> never) {
  struct Guard {
    std::shared_ptr<std::atomic<bool>> unwound;
    ~Guard() { *unwound = true; }
  } guard{unwound};
  for (;;) {
    ++*turns;
    co_await never.recv();
  }
}

TEST(RuntimeTask, AbortEndsTaskAtItsWaitAndUnwindsIt) {
  run_co([]() -> asio::awaitable<void> {
    auto turns = std::make_shared<std::atomic<int>>(0);
    auto unwound = std::make_shared<std::atomic<bool>>(false);
    auto [tx, rx] = channel<int>(1);
    auto handle = spawn(co_await asio::this_coro::executor, wait_forever(turns, unwound, std::move(rx)));
    co_await yield_until([&] { return tx.waiting_receivers() == 1; });
    handle.abort();
    EXPECT_EQ(co_await handle.join(), std::unexpected(std::string("task aborted")));
    EXPECT_TRUE(*unwound);
    EXPECT_EQ(*turns, 1);
    EXPECT_TRUE(tx.is_closed());  // the receiver went with the task's frame
  }());
}

asio::awaitable<void> spin_then_wait(std::shared_ptr<std::atomic<bool>> started, std::shared_ptr<std::atomic<bool>> go,
                                     std::shared_ptr<std::atomic<bool>> passed) {
  *started = true;
  while (!*go) {
    std::this_thread::yield();  // busy on purpose: the abort lands while the task is running
  }
  co_await sleep(0ms);
  *passed = true;
}

TEST(RuntimeTask, AbortOfRunningTaskTakesEffectAtNextSuspension) {
  asio::io_context context(2);
  run_co(context, []() -> asio::awaitable<void> {
    auto started = std::make_shared<std::atomic<bool>>(false);
    auto go = std::make_shared<std::atomic<bool>>(false);
    auto passed = std::make_shared<std::atomic<bool>>(false);
    auto handle = spawn(co_await asio::this_coro::executor, spin_then_wait(started, go, passed));
    co_await yield_until([&] { return started->load(); });
    handle.abort();
    *go = true;
    EXPECT_EQ(co_await handle.join(), std::unexpected(std::string("task aborted")));
    EXPECT_FALSE(*passed);
  }(), 10s, 2);
}

TEST(RuntimeTask, DroppedHandleDetachesTask) {
  auto value = run_co([]() -> asio::awaitable<int> {
    auto [tx, rx] = channel<int>(1);
    spawn(co_await asio::this_coro::executor, [](Sender<int> out) -> asio::awaitable<void> {
      co_await sleep(5ms);
      co_await out.send(7);
    }(std::move(tx)));
    co_return (co_await rx.recv()).value_or(0);
  }());
  EXPECT_EQ(value, 7);
}

const TaskLocal<std::string> test_lane;

// Reads the lane after many hops between threads and reports every (thread, lane) it saw.
asio::awaitable<std::set<std::thread::id>> hop_and_read(std::string expected, int hops) {
  std::set<std::thread::id> threads;
  for (int hop = 0; hop < hops; ++hop) {
    co_await sleep(std::chrono::microseconds(50 * (hop % 4)));
    threads.insert(std::this_thread::get_id());
    EXPECT_EQ(co_await test_lane.get(), expected) << "hop " << hop;
  }
  co_return threads;
}

asio::awaitable<std::set<std::thread::id>> lane_body(std::string lane) {
  auto mine = co_await hop_and_read(lane, 100);
  // A child task spawned inside the scope carries the lane too.
  auto executor = co_await asio::this_coro::executor;
  auto child = co_await spawn(executor, hop_and_read(lane, 100)).join();
  mine.insert(child->begin(), child->end());
  // An inner scope overrides for its own body only.
  co_await test_lane.scope("inner", hop_and_read("inner", 20));
  EXPECT_EQ(co_await test_lane.get(), lane);
  co_return mine;
}

TEST(RuntimeTaskLocal, LaneFollowsTaskAcrossThreads) {
  // Before the runtime, so it outlives its threads: a worker that wakes the test's task may still be inside
  // its post here when the task has already ended.
  asio::io_context context;
  Runtime runtime({.worker_threads = 4, .follow_load = false});
  runtime.start();
  auto outcome = run_co(context, [](asio::any_io_executor executor) -> asio::awaitable<std::set<std::thread::id>> {
    EXPECT_EQ(co_await test_lane.get(), std::nullopt);
    auto user = spawn(executor, test_lane.scope("user", lane_body("user")));
    auto scan = spawn(executor, test_lane.scope("scan", lane_body("scan")));
    auto seen = *co_await user.join();
    auto scan_seen = *co_await scan.join();
    seen.insert(scan_seen.begin(), scan_seen.end());
    EXPECT_EQ(co_await test_lane.get(), std::nullopt);
    co_return seen;
  }(runtime.executor()));
  EXPECT_GT(outcome.size(), 1u) << "the tasks never moved between threads";
  for (auto id : outcome) {
    EXPECT_TRUE(runtime.is_worker_thread(id));
  }
}

TEST(RuntimeBlocking, RunsOffTheRuntimeThreads) {
  asio::io_context context;  // outlives the runtime's threads, as above
  Runtime runtime({.worker_threads = 2, .blocking_threads = 2});
  runtime.start();
  auto ids = run_co(context, [](asio::any_io_executor executor) -> asio::awaitable<std::pair<std::thread::id, std::thread::id>> {
    auto task = spawn(executor, []() -> asio::awaitable<std::pair<std::thread::id, std::thread::id>> {
      auto blocking_id = co_await run_blocking([] { return std::this_thread::get_id(); });
      co_return std::pair{blocking_id, std::this_thread::get_id()};
    }());
    co_return *co_await task.join();
  }(runtime.executor()));
  EXPECT_FALSE(runtime.is_worker_thread(ids.first));
  EXPECT_TRUE(runtime.is_worker_thread(ids.second));
}

// The blocking thread wakes the waiting task; a runtime that ends as soon as the task has its result must
// not then be reached from that thread through the task's strand (seen under the address sanitizer).
TEST(RuntimeBlocking, ARuntimeEndingRightAfterTheCallIsNotReachedFromTheBlockingThread) {
  for (int round = 0; round < 100; ++round) {
    asio::io_context context;  // outlives the runtime's threads, as above
    Runtime runtime({.worker_threads = 2, .blocking_threads = 1});
    runtime.start();
    auto value = run_co(context, [](asio::any_io_executor executor, int round) -> asio::awaitable<int> {
      auto task = spawn(executor, [](int round) -> asio::awaitable<int> {
        co_return co_await run_blocking([round] { return round; });
      }(round));
      co_return *co_await task.join();
    }(runtime.executor(), round));
    ASSERT_EQ(value, round);
  }
}

TEST(RuntimeBlocking, RethrowsWhatTheCallThrew) {
  EXPECT_THROW(run_co(run_blocking([]() -> int { throw std::invalid_argument("bad row"); })), std::invalid_argument);
}

// A handler that holds its worker (which the runtime's rules forbid, but a fault may do) must not stop the
// others: the pool, running one worker at this load, wakes another once its probe goes unanswered.
TEST(Runtime, AWorkerHeldInAHandlerLeavesTheQueueToAnother) {
  asio::io_context context;  // outlives the runtime's threads, as above
  Runtime runtime({.worker_threads = 2, .blocking_threads = 1});
  runtime.start();
  std::promise<void> release;
  std::promise<void> holding;
  asio::post(runtime.executor(), [&] {
    holding.set_value();
    release.get_future().wait();  // asleep, not busy: only the unanswered probe tells
  });
  holding.get_future().wait();
  auto value = run_co(context, [](asio::any_io_executor executor) -> asio::awaitable<int> {
    co_return *co_await spawn(executor, answer(7)).join();
  }(runtime.executor()));
  release.set_value();
  EXPECT_EQ(value, 7);
}

TEST(Runtime, StartsOnce) {
  Runtime runtime({.worker_threads = 1});
  EXPECT_TRUE(runtime.start());
  EXPECT_FALSE(runtime.start());
}

// Reading the time skips the clock lookup until some context installs a manual clock; from then on each
// context must still read its own clock, not the first manual one.
TEST(RuntimeClock, AManualClockStaysWithItsOwnContext) {
  asio::io_context manual_context;
  asio::io_context steady_context;
  auto manual = use_manual_clock(manual_context);
  manual.advance(std::chrono::hours(24));
  const auto before = std::chrono::steady_clock::now();
  const auto steady = now(steady_context.get_executor());
  EXPECT_GE(steady, before);
  EXPECT_LT(steady, before + std::chrono::hours(1));
  EXPECT_EQ(now(manual_context.get_executor()), manual.now());
  EXPECT_EQ(now(as_task_executor(manual_context.get_executor())), manual.now());
}

// The pool follows the CPUs the process may run on, one worker for each cpus_per_worker of them, so a run
// under `taskset -c 0-7` gets four workers.
TEST(RuntimeWorkers, FollowTheCpusTheProcessMayRunOn) {
  cpu_set_t original;
  ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &original)) {
      cpus.push_back(cpu);
    }
  }
  for (const std::size_t allowed : {std::size_t{1}, std::size_t{2}, cpus.size()}) {
    if (allowed > cpus.size()) {
      continue;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    for (std::size_t index = 0; index < allowed; ++index) {
      CPU_SET(cpus[index], &set);
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
    EXPECT_EQ(default_worker_count(),
              std::clamp<std::size_t>(allowed / cpus_per_worker, least_workers, default_worker_cap))
        << allowed << " CPUs";
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
}

}  // namespace
}  // namespace kestrune::net
