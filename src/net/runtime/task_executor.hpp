// The executor every task runs on: the task's strand plus the values scoped to the task.
// Coroutines hop between pool threads, so task-scoped values travel with the executor instead of
// a thread_local: whatever a task awaits, spawns or times is handed this executor and sees them.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/execution/blocking.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/execution/relationship.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/require.hpp>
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
  // Over the io_context's own executor, whose strand fits any_io_executor's inline buffer and answers a
  // blocking query without allocating (a strand over any_io_executor does neither, and each execute asks).
  using Strand = boost::asio::strand<boost::asio::io_context::executor_type>;

private:
  // Blocking, relationship and work tracking change with nearly every post and wait, so they are kept here
  // rather than in a new state: a require or prefer of them copies a pointer instead of allocating. The
  // defaults (possibly blocking, fork, untracked) are the io_context executor's own.
  struct Shape {
    bool never = false;
    bool continuation = false;
    bool tracked = false;  // this copy counts as work of the context, as a tracked io_context executor does
    bool operator==(const Shape&) const = default;
  };

  template <typename Property>
  static constexpr bool shape_property = [] {
    namespace execution = boost::asio::execution;
    return std::is_same_v<Property, execution::blocking_t::never_t> ||
           std::is_same_v<Property, execution::blocking_t::possibly_t> ||
           std::is_same_v<Property, execution::relationship_t::fork_t> ||
           std::is_same_v<Property, execution::relationship_t::continuation_t> ||
           std::is_same_v<Property, execution::outstanding_work_t::tracked_t> ||
           std::is_same_v<Property, execution::outstanding_work_t::untracked_t>;
  }();

  struct State {
    Strand strand;
    std::shared_ptr<const TaskValues> values;
  };

public:
  TaskExecutor(Strand strand, std::shared_ptr<const TaskValues> values)
      : state_(std::make_shared<const State>(State{std::move(strand), std::move(values)})) {}
  TaskExecutor(const TaskExecutor& other) noexcept : TaskExecutor(other.state_, other.shape_) {}
  TaskExecutor(TaskExecutor&& other) noexcept
      : state_(std::move(other.state_)), shape_(std::exchange(other.shape_, {})) {}
  TaskExecutor& operator=(TaskExecutor other) noexcept {
    std::swap(state_, other.state_);
    std::swap(shape_, other.shape_);
    return *this;
  }
  ~TaskExecutor() {
    if (shape_.tracked) {
      state_->strand.get_inner_executor().on_work_finished();
    }
  }

  // The strand without this executor's blocking, relationship and work properties.
  const Strand& strand() const noexcept { return state_->strand; }
  const std::shared_ptr<const TaskValues>& values() const noexcept { return state_->values; }

  template <typename Property>
    requires boost::asio::can_query<const Strand&, Property>::value
  typename boost::asio::query_result<const Strand&, Property>::type query(const Property& property) const noexcept {
    namespace execution = boost::asio::execution;
    if constexpr (std::is_same_v<Property, execution::blocking_t>) {
      if (shape_.never) {
        return execution::blocking.never;
      }
    } else if constexpr (std::is_same_v<Property, execution::relationship_t>) {
      if (shape_.continuation) {
        return execution::relationship.continuation;
      }
    } else if constexpr (std::is_same_v<Property, execution::outstanding_work_t>) {
      if (shape_.tracked) {
        return execution::outstanding_work.tracked;
      }
    }
    return boost::asio::query(state_->strand, property);
  }

  // Only the properties kept in the shape: any other preference (an allocator) leaves this executor as it is.
  template <typename Property>
    requires(shape_property<Property>)
  TaskExecutor require(const Property& property) const {
    return with(property);
  }
  template <typename Property>
    requires(shape_property<Property>)
  TaskExecutor prefer(const Property& property) const {
    return with(property);
  }

  template <typename Function>
  void execute(Function&& function) const {
    if (shape_.never) {
      execute_on(boost::asio::require(state_->strand, boost::asio::execution::blocking.never),
                 std::forward<Function>(function));
    } else {
      execute_on(state_->strand, std::forward<Function>(function));
    }
  }

  friend bool operator==(const TaskExecutor& a, const TaskExecutor& b) noexcept {
    if (a.shape_ != b.shape_) {
      return false;
    }
    return a.state_ == b.state_ || (a.state_->strand == b.state_->strand && a.state_->values == b.state_->values);
  }

private:
  TaskExecutor(std::shared_ptr<const State> state, Shape shape) noexcept : state_(std::move(state)), shape_(shape) {
    if (shape_.tracked) {
      state_->strand.get_inner_executor().on_work_started();
    }
  }

  template <typename Property>
  TaskExecutor with(const Property&) const {
    namespace execution = boost::asio::execution;
    auto shape = shape_;
    if constexpr (std::is_same_v<Property, execution::blocking_t::never_t>) {
      shape.never = true;
    } else if constexpr (std::is_same_v<Property, execution::blocking_t::possibly_t>) {
      shape.never = false;
    } else if constexpr (std::is_same_v<Property, execution::relationship_t::fork_t>) {
      shape.continuation = false;
    } else if constexpr (std::is_same_v<Property, execution::relationship_t::continuation_t>) {
      shape.continuation = true;
    } else if constexpr (std::is_same_v<Property, execution::outstanding_work_t::tracked_t>) {
      shape.tracked = true;
    } else {
      shape.tracked = false;
    }
    return TaskExecutor(state_, shape);
  }

  // `strand` with this executor's relationship runs `function`. A strand on the task pool schedules its turns
  // as continuations whatever is asked (see task_pool); fork matters only to strands made elsewhere.
  template <typename Shaped, typename Function>
  void execute_on(const Shaped& strand, Function&& function) const {
    if (shape_.continuation) {
      boost::asio::require(strand, boost::asio::execution::relationship.continuation)
          .execute(std::forward<Function>(function));
    } else {
      strand.execute(std::forward<Function>(function));
    }
  }

  // A shared pointer and three flags, so that any_io_executor keeps it in its inline buffer.
  std::shared_ptr<const State> state_;
  Shape shape_;
};

// The task executor behind `executor`, or a fresh strand of its io_context with no values when it is not
// one. Tasks run on an io_context: any other executor throws std::invalid_argument.
TaskExecutor as_task_executor(const boost::asio::any_io_executor& executor);

// The pool beneath a task's, a strand's or the io_context's own executor, as tasks' strands run on it: a
// strand schedules its turns there as continuations, so a turn made ready on a worker (a hand-over between
// tasks, handlers queued while the strand ran) runs on that worker next instead of waking an idle one for
// it; when more work waits, the scheduler still wakes one.
boost::asio::io_context::executor_type task_pool(const boost::asio::any_io_executor& executor);

// The pool beneath a task's or a strand's executor: what work that needs no task of its own runs on.
boost::asio::any_io_executor pool_executor(const boost::asio::any_io_executor& executor);

namespace detail {
// The untracked pool beneath `executor`, and whether the calling thread runs it.
boost::asio::any_io_executor untracked_pool(const boost::asio::any_io_executor& executor);
bool runs_in_this_thread(const boost::asio::any_io_executor& pool);
}  // namespace detail

// Posts `function` to `executor`, which it consumes, from any thread. A thread outside the executor's
// context must not hold the last reference to a strand once `function` may have run: the context may be
// gone by then. From there it posts through the pool, and a thread of the context posts to the strand.
// The function object is posted as it is, so Asio's recycled handler memory holds it.
template <typename Function>
void post_from_any_thread(boost::asio::any_io_executor executor, Function function) {
  auto pool = detail::untracked_pool(executor);
  if (detail::runs_in_this_thread(pool)) {
    boost::asio::post(executor, std::move(function));
    return;
  }
  boost::asio::post(pool, [executor = std::move(executor), function = std::move(function)]() mutable {
    boost::asio::post(executor, std::move(function));
  });
}

// A new task's executor: its own strand on the pool behind `parent`, inheriting the parent's values.
TaskExecutor child_task_executor(const boost::asio::any_io_executor& parent);

// The innermost value stored under `key`, or null.
const void* find_task_value(const boost::asio::any_io_executor& executor, const void* key);

}  // namespace kestrune::net
