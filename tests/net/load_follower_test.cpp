#include "net/runtime/load_follower.hpp"

#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace kestrune::net {
namespace {

// Each case feeds periods in order and reads the workers the follower runs after each.
TEST(LoadFollower, RunsTheWorkersTheLoadNeeds) {
  struct Case {
    std::string_view name;
    std::size_t most;
    std::vector<PoolPeriod> periods;
    std::vector<std::size_t> running;
  };
  const PoolPeriod light{.busy_cores = 0.3};
  const PoolPeriod busy_one{.busy_cores = 0.8};
  const PoolPeriod blocked{.busy_cores = 0.0, .probe_late = true};
  std::vector<PoolPeriod> quiet_then_light(LoadFollower::park_after - 1, light);
  quiet_then_light.push_back(PoolPeriod{.busy_cores = 1.2});
  quiet_then_light.push_back(light);
  std::vector<std::size_t> quiet_then_light_running(LoadFollower::park_after - 1, 2);
  quiet_then_light_running.push_back(2);
  quiet_then_light_running.push_back(2);
  std::vector<PoolPeriod> settle(LoadFollower::park_after, light);
  std::vector<std::size_t> settle_running(LoadFollower::park_after - 1, 2);
  settle_running.push_back(1);
  const auto with_start = [](PoolPeriod first, std::vector<PoolPeriod> rest) {
    rest.insert(rest.begin(), first);
    return rest;
  };
  const auto with_first = [](std::size_t first, std::vector<std::size_t> rest) {
    rest.insert(rest.begin(), first);
    return rest;
  };
  const Case cases[] = {
      {"a light load stays on one", 4, {light, light, light}, {1, 1, 1}},
      {"a busy worker wakes one more each period", 4, {busy_one, {.busy_cores = 1.6}, {.busy_cores = 2.5}},
       {2, 3, 4}},
      {"never past the most", 2, {busy_one, {.busy_cores = 1.9}, {.busy_cores = 1.9}}, {2, 2, 2}},
      {"a late probe wakes one though the CPU is idle", 4, {blocked, blocked}, {2, 3}},
      {"a load the others carry parks one after a run of quiet periods", 4, with_start(busy_one, settle),
       with_first(2, settle_running)},
      {"a busy period inside the run starts it again", 4, with_start(busy_one, quiet_then_light),
       with_first(2, quiet_then_light_running)},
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
