// The executor every task runs on: the task's strand plus the values scoped to the task.
// Coroutines hop between pool threads, so task-scoped values travel with the executor instead of
// a thread_local: whatever a task awaits, spawns or times is handed this executor and sees them.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/strand.hpp>

namespace kestrune::net {

// An immutable chain of (key, value) pairs; a newer scope prepends and so shadows older ones.
struct TaskValues {
  const void* key;
  std::shared_ptr<const void> value;
  std::shared_ptr<const TaskValues> outer;
};

class TaskExecutor {
public:
  using Strand = boost::asio::strand<boost::asio::any_io_executor>;

  TaskExecutor(Strand strand, std::shared_ptr<const TaskValues> values)
      : state_(std::make_shared<const State>(State{std::move(strand), std::move(values)})) {}

  const Strand& strand() const noexcept { return state_->strand; }
  const std::shared_ptr<const TaskValues>& values() const noexcept { return state_->values; }

  template <typename Property>
    requires boost::asio::can_query<const Strand&, Property>::value
  typename boost::asio::query_result<const Strand&, Property>::type query(const Property& property) const noexcept {
    return boost::asio::query(state_->strand, property);
  }

  template <typename Property>
    requires boost::asio::can_require<const Strand&, Property>::value
  TaskExecutor require(const Property& property) const {
    return TaskExecutor(boost::asio::require(state_->strand, property), state_->values);
  }

  template <typename Property>
    requires boost::asio::can_prefer<const Strand&, Property>::value
  TaskExecutor prefer(const Property& property) const {
    return TaskExecutor(boost::asio::prefer(state_->strand, property), state_->values);
  }

  template <typename Function>
  void execute(Function&& function) const {
    state_->strand.execute(std::forward<Function>(function));
  }

  friend bool operator==(const TaskExecutor& a, const TaskExecutor& b) noexcept {
    return a.state_ == b.state_ || (a.state_->strand == b.state_->strand && a.state_->values == b.state_->values);
  }

private:
  // One pointer, so that any_io_executor keeps it in its inline buffer instead of a shared copy.
  struct State {
    Strand strand;
    std::shared_ptr<const TaskValues> values;
  };
  std::shared_ptr<const State> state_;
};

// The task executor behind `executor`, or a fresh strand of it with no values when it is not one.
TaskExecutor as_task_executor(const boost::asio::any_io_executor& executor);

// The pool beneath a task's or a strand's executor: what work that needs no task of its own runs on.
boost::asio::any_io_executor pool_executor(const boost::asio::any_io_executor& executor);

// Posts `function` to `executor`, which it consumes, from any thread. A thread outside the executor's
// context must not hold the last reference to a strand once `function` may have run: the context may be
// gone by then. From there it posts through the pool, and a thread of the context posts to the strand.
void post_from_any_thread(boost::asio::any_io_executor executor, std::move_only_function<void()> function);

// A new task's executor: its own strand on the pool behind `parent`, inheriting the parent's values.
TaskExecutor child_task_executor(const boost::asio::any_io_executor& parent);

// The innermost value stored under `key`, or null.
const void* find_task_value(const boost::asio::any_io_executor& executor, const void* key);

}  // namespace kestrune::net
