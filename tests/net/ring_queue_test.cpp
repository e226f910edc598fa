#include "net/ring_queue.hpp"

#include <deque>
#include <memory>

#include <gtest/gtest.h>

namespace kestrune::net {
namespace {

// Against std::deque over runs of pushes and pops that wrap around the places and grow them while wrapped;
// move-only elements, as the channel's are.
TEST(RingQueue, KeepsOrderThroughWrapsAndGrowth) {
  struct Run {
    int pushes;
    int pops;
  };
  const Run runs[] = {{5, 3}, {6, 2}, {9, 9}, {20, 7}, {3, 14}, {40, 40}, {1, 0}};
  RingQueue<std::unique_ptr<int>> queue;
  std::deque<int> model;
  int next = 0;
  for (const auto& run : runs) {
    for (int index = 0; index < run.pushes; ++index) {
      queue.push_back(std::make_unique<int>(next));
      model.push_back(next++);
    }
    for (int index = 0; index < run.pops; ++index) {
      ASSERT_EQ(*queue.front(), model.front());
      queue.pop_front();
      model.pop_front();
    }
    ASSERT_EQ(queue.size(), model.size());
  }
  queue.clear();
  EXPECT_TRUE(queue.empty());
  queue.push_back(std::make_unique<int>(7));
  EXPECT_EQ(*queue.front(), 7);
}

}  // namespace
}  // namespace kestrune::net
