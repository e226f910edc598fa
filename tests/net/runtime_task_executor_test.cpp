#include "net/runtime/task_executor.hpp"

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

namespace kestrune::net {
namespace {

namespace asio = boost::asio;
namespace execution = asio::execution;

int value_key = 0;

TaskExecutor executor_with_value(asio::io_context& context) {
  auto values = std::make_shared<const TaskValues>(
      TaskValues{&value_key, std::make_shared<const std::string>("kept"), nullptr});
  return TaskExecutor(asio::make_strand(context.get_executor()), std::move(values));
}

// Posts through any_io_executor change these two properties every time; they must not cost a new state,
// and any_io_executor must keep the executor inline rather than in a heap copy of its own.
TEST(TaskExecutor, FitsInAnyIoExecutorsInlineBuffer) {
  EXPECT_LE(sizeof(TaskExecutor), sizeof(std::shared_ptr<void>) + sizeof(void*));
}

TEST(TaskExecutor, BlockingAndRelationshipKeepTheStrandAndTheValues) {
  asio::io_context context;
  const auto base = executor_with_value(context);
  struct Case {
    const char* name;
    TaskExecutor shaped;
    execution::blocking_t blocking;
    execution::relationship_t relationship;
  };
  const Case cases[] = {
      {"require never", asio::require(base, execution::blocking.never), execution::blocking.never,
       execution::relationship.fork},
      {"prefer possibly after never", asio::prefer(asio::require(base, execution::blocking.never), execution::blocking.possibly),
       execution::blocking.possibly, execution::relationship.fork},
      {"prefer continuation", asio::prefer(base, execution::relationship.continuation), execution::blocking.possibly,
       execution::relationship.continuation},
      {"never and continuation",
       asio::prefer(asio::require(base, execution::blocking.never), execution::relationship.continuation),
       execution::blocking.never, execution::relationship.continuation},
      // A post asks for never-blocking, then for tracked work: the first must stay.
      {"never then tracked work",
       asio::prefer(asio::require(base, execution::blocking.never), execution::outstanding_work.tracked),
       execution::blocking.never, execution::relationship.fork},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.shaped.strand() == base.strand());
    EXPECT_EQ(c.shaped.values(), base.values());
    EXPECT_EQ(asio::query(c.shaped, execution::blocking), c.blocking);
    EXPECT_EQ(asio::query(c.shaped, execution::relationship), c.relationship);
    // Behind any_io_executor, as every post sees it, the task's values are still found.
    const asio::any_io_executor erased = c.shaped;
    const auto* found = static_cast<const std::string*>(find_task_value(erased, &value_key));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found, "kept");
  }
  EXPECT_FALSE(asio::require(base, execution::blocking.never) == base);
  EXPECT_TRUE(asio::prefer(base, execution::blocking.possibly) == asio::prefer(base, execution::blocking.possibly));
}

// Work tracking is a flag of the executor, not a tracked copy of the pool: each tracked copy counts as work of
// the context until it goes, a move hands its count on, and the context runs out once none is left.
TEST(TaskExecutor, TrackedCopiesCountAsWorkOfTheContextUntilTheyGo) {
  asio::io_context context;
  const auto base = executor_with_value(context);
  auto tracked = std::make_optional(asio::prefer(base, execution::outstanding_work.tracked));
  EXPECT_EQ(asio::query(*tracked, execution::outstanding_work), execution::outstanding_work.tracked);
  EXPECT_EQ(asio::query(base, execution::outstanding_work), execution::outstanding_work.untracked);
  auto copy = *tracked;
  TaskExecutor moved = std::move(*tracked);
  tracked.reset();
  context.poll();
  EXPECT_FALSE(context.stopped());
  copy = base;
  context.poll();
  EXPECT_FALSE(context.stopped());  // the moved one still counts
  moved = asio::prefer(moved, execution::outstanding_work.untracked);
  context.poll();
  EXPECT_TRUE(context.stopped());
}

// A post from inside the strand must wait its turn, while a dispatch there runs at once: the blocking
// property kept aside has to reach the strand when the function is executed.
TEST(TaskExecutor, PostFromInsideTheStrandRunsAfterDispatch) {
  asio::io_context context;
  const asio::any_io_executor task = executor_with_value(context);
  std::vector<std::string> order;
  asio::post(task, [&] {
    asio::post(task, [&] { order.push_back("posted"); });
    asio::dispatch(task, [&] { order.push_back("dispatched"); });
    order.push_back("outer");
  });
  context.run();
  EXPECT_EQ(order, (std::vector<std::string>{"dispatched", "outer", "posted"}));
}

}  // namespace
}  // namespace kestrune::net
