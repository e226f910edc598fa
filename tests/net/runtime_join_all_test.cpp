/*
 * Checks that join_all runs a list of coroutines within the calling task and returns their
 * outcomes in input order, with a throw turned into an error in its own slot. The first test has
 * the bodies read back a task-local value set around the caller. The second parks two bodies on
 * channels that get no value, aborts the joining task and counts guard destructors through a
 * shared atomic.
 */
#include "net/runtime/join_all.hpp"

#include <atomic>
#include <stdexcept>

#include <boost/asio/this_coro.hpp>
#include <gtest/gtest.h>

#include "net/runtime/channel.hpp"
#include "net/runtime/task_local.hpp"
#include "support/run_co.hpp"
#include "support/yield_until.hpp"

namespace kestrune::net {
namespace {

namespace asio = boost::asio;
using testing::run_co;
using testing::yield_until;

const TaskLocal<std::string> caller_lane;

asio::awaitable<std::string> lane_or_throw(bool throws) {
  if (throws) {
    throw std::runtime_error("broken invariant");
  }
  // A body run outside the caller's scope would yield "none" and fail the comparison.
  co_return (co_await caller_lane.get()).value_or("none");
}

// Bodies run in the caller's task: they see its task values, and each outcome keeps its place.
TEST(RuntimeJoinAll, EachOutcomeInItsPlaceWithTheCallersTaskValues) {
  const auto results = run_co(caller_lane.scope("caller", []() -> asio::awaitable<std::vector<TaskResult<std::string>>> {
    std::vector<asio::awaitable<std::string>> bodies;
    bodies.push_back(lane_or_throw(false));
    // The throw sits in the middle, so stopping at the first failure or dropping its slot would
    // change the result.
    bodies.push_back(lane_or_throw(true));
    bodies.push_back(lane_or_throw(false));
    co_return co_await join_all(std::move(bodies));
  }()));
  const std::vector<TaskResult<std::string>> expected{
      "caller", std::unexpected(std::string("task failed: broken invariant")), "caller"};
  EXPECT_EQ(results, expected);
  EXPECT_TRUE(run_co(join_all(std::vector<asio::awaitable<std::string>>{})).empty());
}

asio::awaitable<int> wait_until_unwound(std::shared_ptr<std::atomic<int>> unwound, Receiver<int> never) {
  struct Guard {
    std::shared_ptr<std::atomic<int>> unwound;
    ~Guard() { ++*unwound; }
  } guard{unwound};
  co_return (co_await never.recv()).value_or(0);
}

asio::awaitable<void> join_two(std::shared_ptr<std::atomic<int>> unwound, Receiver<int> first, Receiver<int> second) {
  std::vector<asio::awaitable<int>> bodies;
  bodies.push_back(wait_until_unwound(unwound, std::move(first)));
  bodies.push_back(wait_until_unwound(unwound, std::move(second)));
  (void)co_await join_all(std::move(bodies));
  ADD_FAILURE() << "the aborted caller went on";
}

// An abort of the caller ends every body, and the caller ends only after all of them: none runs on detached.
TEST(RuntimeJoinAll, AnAbortOfTheCallerEndsEveryBodyBeforeTheCaller) {
  run_co([]() -> asio::awaitable<void> {
    auto unwound = std::make_shared<std::atomic<int>>(0);
    auto [first_tx, first_rx] = channel<int>(1);
    auto [second_tx, second_rx] = channel<int>(1);
    auto caller = spawn(co_await asio::this_coro::executor, join_two(unwound, std::move(first_rx), std::move(second_rx)));
    // Abort only once both bodies are parked: one that had not started would have no guard yet,
    // leaving the count below 2.
    co_await yield_until([&] { return first_tx.waiting_receivers() == 1 && second_tx.waiting_receivers() == 1; });
    caller.abort();
    EXPECT_EQ(co_await caller.join(), std::unexpected(std::string("task aborted")));
    // Checked straight after the join, with no yield between, so a body still unwinding would
    // show.
    EXPECT_EQ(*unwound, 2);
    EXPECT_TRUE(first_tx.is_closed());
    EXPECT_TRUE(second_tx.is_closed());
  }());
}

}  // namespace
}  // namespace kestrune::net
