/*
 * Feeds made-up load periods to a LoadFollower and checks the worker count it returns after each
 * one. Every case gets a new follower, since an answer depends on the periods before it, and the
 * expected counts start from one running worker. The load is plain data, so the test waits on no
 * clock.
 */
#include "net/runtime/load_follower.hpp"

#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace kestrune::net {
namespace {

// `count` copies of `value` after `first`.
template <typename T>
std::vector<T> then(T first, T value, std::size_t count) {
  // Braces make this one element; with T as std::size_t, parentheses would make `first` zeros
  // instead.
  std::vector<T> all{first};
  all.insert(all.end(), count, value);
  return all;
}

// Each case feeds periods in order and reads the workers the follower runs after each.
TEST(LoadFollower, RunsTheWorkersTheLoadNeeds) {
  const PoolPeriod light{.busy_cores = 0.3};
  const PoolPeriod busy_one{.busy_cores = 0.8};
  const PoolPeriod busy_two{.busy_cores = 1.2};
  const PoolPeriod blocked{.busy_cores = 0.0, .probe_late = true};
  const std::size_t quiet = LoadFollower::park_after;
  struct Case {
    std::string_view name;
    std::size_t most;
    std::vector<PoolPeriod> periods;
    std::vector<std::size_t> running;
  };
  auto interrupted = then(busy_one, light, quiet - 1);
  // At 1.2 busy cores two workers stay two, yet this period breaks the quiet run one short of
  // parking, so the light one after it parks nothing.
  interrupted.push_back(busy_two);
  interrupted.push_back(light);
  const Case cases[] = {
      {"a light load stays on one", 4, {light, light, light}, {1, 1, 1}},
      {"a busy worker wakes one more each period", 4, {busy_one, {.busy_cores = 1.6}, {.busy_cores = 2.5}},
       {2, 3, 4}},
      {"never past the most", 2, {busy_one, {.busy_cores = 1.9}, {.busy_cores = 1.9}}, {2, 2, 2}},
      {"a late probe wakes one though the CPU is idle", 4, {blocked, blocked}, {2, 3}},
      {"a load one could carry parks the second after a run of quiet periods", 4, then(busy_one, light, quiet),
       [&] {
         // The busy period gives 2, the next `quiet - 1` light ones keep it, and the last light
         // one parks the second worker.
         auto running = then<std::size_t>(2, 2, quiet - 1);
         running.push_back(1);
         return running;
       }()},
      {"a busy period inside the run starts it again", 4, interrupted, then<std::size_t>(2, 2, quiet + 1)},
      {"two workers at a load between the marks stay two", 4, {busy_one, {.busy_cores = 1.0}, {.busy_cores = 0.9}},
       {2, 2, 2}},
      {"a pool of one", 1, {busy_one, blocked}, {1, 1}},
  };
  for (const auto& test : cases) {
    LoadFollower follower(test.most);
    std::vector<std::size_t> running;
    for (const auto& period : test.periods) {
      running.push_back(follower.next(period));
    }
    EXPECT_EQ(running, test.running) << test.name;
  }
}

}  // namespace
}  // namespace kestrune::net
