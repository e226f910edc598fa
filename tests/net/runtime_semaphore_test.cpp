#include "net/runtime/semaphore.hpp"

#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>
#include <gtest/gtest.h>

#include "net/runtime/clock.hpp"
#include "net/runtime/task.hpp"
#include "support/run_co.hpp"
#include "support/yield_until.hpp"

namespace kestrune::net {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::run_co;
using testing::yield_until;

struct Taken {
  std::string who;
  Duration at;
};

// Takes a permit, notes when, holds it across a sleep of `hold`, then gives it back.
asio::awaitable<void> hold_for(Semaphore permits, std::string who, Duration hold, ManualClock clock,
                               SteadyTime start, std::vector<Taken>& log) {
  auto permit = co_await permits.acquire();
  log.push_back({who, clock.now() - start});
  co_await sleep(hold);
}

// Spawns the waiters one by one, each queued before the next, so their arrival order is known.
asio::awaitable<std::vector<JoinHandle<void>>> queue_waiters(Semaphore permits, std::vector<std::string> names,
                                                             Duration hold, ManualClock clock, SteadyTime start,
                                                             std::vector<Taken>& log) {
  auto executor = co_await asio::this_coro::executor;
  std::vector<JoinHandle<void>> handles;
  for (auto& name : names) {
    auto arrived = [&] { return permits.waiting() + log.size(); };
    auto before = arrived();
    handles.push_back(spawn(executor, hold_for(permits, name, hold, clock, start, log)));
    co_await yield_until([&] { return arrived() > before; });
  }
  co_return handles;
}

// Moves the clock a second at a time until every handle has finished.
asio::awaitable<void> run_out(ManualClock clock, const std::vector<JoinHandle<void>>& handles) {
  for (auto& handle : handles) {
    while (!handle.is_finished()) {
      co_await yield_until([&] { return clock.sleepers() > 0 || handle.is_finished(); });
      if (!handle.is_finished()) {
        clock.advance(1s);
      }
    }
  }
}

TEST(RuntimeSemaphore, PermitsGoInArrivalOrderAndAreHeldAcrossASleep) {
  struct Case {
    std::size_t permits;
    std::vector<std::string> who;
    std::vector<Duration> taken_at;
  };
  const std::vector<Case> cases{
      {1, {"a", "b", "c"}, {0s, 1s, 2s}},
      {2, {"a", "b", "c", "d", "e"}, {0s, 0s, 1s, 1s, 2s}},
  };
  for (const auto& test : cases) {
    asio::io_context context;
    auto clock = use_manual_clock(context);
    std::vector<Taken> log;
    run_co(context, [&]() -> asio::awaitable<void> {
      Semaphore permits(test.permits);
      auto start = clock.now();
      auto handles = co_await queue_waiters(permits, test.who, 1s, clock, start, log);
      co_await run_out(clock, handles);
      EXPECT_EQ(permits.available(), test.permits) << "a permit was not given back";
    }());
    ASSERT_EQ(log.size(), test.who.size());
    for (std::size_t index = 0; index < log.size(); ++index) {
      EXPECT_EQ(log[index].who, test.who[index]) << test.permits << " permits, turn " << index;
      EXPECT_EQ(log[index].at, test.taken_at[index]) << test.permits << " permits, " << log[index].who;
    }
  }
}

// A permit given back while someone waits goes to that waiter, even to a caller that asks in the same
// step, before the woken waiter has run.
TEST(RuntimeSemaphore, ANewcomerNeverOvertakesAWaiter) {
  asio::io_context context;
  auto clock = use_manual_clock(context);
  std::vector<Taken> log;
  run_co(context, [&]() -> asio::awaitable<void> {
    auto executor = co_await asio::this_coro::executor;
    Semaphore permits(1);
    auto start = clock.now();
    auto mine = co_await permits.acquire();
    // A named argument: g++ 12 mishandles temporaries of a coroutine's arguments inside a coroutine.
    const std::string waiter = "waiter";
    std::vector<JoinHandle<void>> handles{spawn(executor, hold_for(permits, waiter, 1s, clock, start, log))};
    co_await yield_until([&] { return permits.waiting() == 1; });
    auto clock_mover = spawn(executor, run_out(clock, handles));
    mine.release();
    auto again = co_await permits.acquire();
    log.push_back({"newcomer", clock.now() - start});
    co_await clock_mover.join();
  }());
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].who, "waiter");
  EXPECT_EQ(log[1].who, "newcomer");
  EXPECT_EQ(log[1].at, 1s) << "the newcomer did not wait out the waiter's hold";
}

// An aborted waiter leaves the line and takes nothing with it, and a holder aborted in its sleep gives
// its permit back at once: the rest are served in order and every permit comes back.
TEST(RuntimeSemaphore, AnAbandonedWaitGivesBackWhatItHeld) {
  struct Case {
    const char* name;
    std::size_t aborted;
    bool after_wake;
    std::vector<std::string> served;
    std::vector<Duration> taken_at;
  };
  const std::vector<Case> cases{
      {"head, parked", 0, false, {"b", "c"}, {0s, 1s}},
      {"middle, parked", 1, false, {"a", "c"}, {0s, 1s}},
      {"head, woken and holding", 0, true, {"a", "b", "c"}, {0s, 0s, 1s}},
  };
  for (const auto& test : cases) {
    asio::io_context context;
    auto clock = use_manual_clock(context);
    std::vector<Taken> log;
    run_co(context, [&]() -> asio::awaitable<void> {
      Semaphore permits(1);
      auto start = clock.now();
      auto mine = co_await permits.acquire();
      const std::vector<std::string> names{"a", "b", "c"};
      auto handles = co_await queue_waiters(permits, names, 1s, clock, start, log);
      if (test.after_wake) {
        mine.release();
        co_await yield_until([&] { return log.size() == 1; });
      }
      handles[test.aborted].abort();
      co_await yield_until([&] { return handles[test.aborted].is_finished(); });
      mine.release();
      co_await run_out(clock, handles);
      EXPECT_EQ(permits.available(), 1u) << test.name << ": a permit was lost";
      EXPECT_EQ(permits.waiting(), 0u) << test.name;
    }());
    std::vector<std::string> served;
    std::vector<Duration> taken_at;
    for (auto& taken : log) {
      served.push_back(taken.who);
      taken_at.push_back(taken.at);
    }
    EXPECT_EQ(served, test.served) << test.name;
    EXPECT_EQ(taken_at, test.taken_at) << test.name;
  }
}

// The mutex is the one-permit case: a second locker waits out the first one's sleep.
TEST(RuntimeAsyncMutex, HeldAcrossASleep) {
  asio::io_context context;
  auto clock = use_manual_clock(context);
  run_co(context, [&]() -> asio::awaitable<void> {
    auto executor = co_await asio::this_coro::executor;
    AsyncMutex mutex;
    auto first = spawn(executor, [](AsyncMutex mutex) -> asio::awaitable<void> {
      auto guard = co_await mutex.lock();
      co_await sleep(5s);
    }(mutex));
    co_await yield_until([&] { return clock.sleepers() == 1; });
    EXPECT_TRUE(mutex.locked());
    auto second = spawn(executor, [](AsyncMutex mutex) -> asio::awaitable<void> {
      auto guard = co_await mutex.lock();
    }(mutex));
    co_await yield_until([&] { return mutex.waiting() == 1; });
    clock.advance(4999ms);
    co_await asio::post(executor, asio::use_awaitable);
    EXPECT_FALSE(second.is_finished()) << "the lock was taken during the holder's sleep";
    clock.advance(1ms);
    EXPECT_TRUE(co_await second.join());
    EXPECT_FALSE(mutex.locked());
  }());
}

}  // namespace
}  // namespace kestrune::net
