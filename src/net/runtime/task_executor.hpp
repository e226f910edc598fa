// The executor every task runs on: the task's strand plus the values scoped to the task.
// Coroutines hop between pool threads, so task-scoped values travel with the executor instead of
// a thread_local: whatever a task awaits, spawns or times is handed this executor and sees them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/execution/blocking.hpp>
#include <boost/asio/execution/relationship.hpp>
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
  using Strand = boost::asio::strand<boost::asio::any_io_executor>;

  TaskExecutor(Strand strand, std::shared_ptr<const TaskValues> values)
      : state_(std::make_shared<const State>(State{std::move(strand), std::move(values)})) {}

  // The strand without this executor's blocking and relationship preferences.
  const Strand& strand() const noexcept { return state_->strand; }
  const std::shared_ptr<const TaskValues>& values() const noexcept { return state_->values; }

  template <typename Property>
    requires boost::asio::can_query<const Strand&, Property>::value
  typename boost::asio::query_result<const Strand&, Property>::type query(const Property& property) const noexcept {
    namespace execution = boost::asio::execution;
    if constexpr (std::is_same_v<Property, execution::blocking_t>) {
      if (blocking_ != Blocking::inherit) {
        return blocking_ == Blocking::never ? execution::blocking_t(execution::blocking.never)
                                            : execution::blocking_t(execution::blocking.possibly);
      }
    } else if constexpr (std::is_same_v<Property, execution::relationship_t>) {
      if (relationship_ != Relationship::inherit) {
        return relationship_ == Relationship::continuation
                   ? execution::relationship_t(execution::relationship.continuation)
                   : execution::relationship_t(execution::relationship.fork);
      }
    }
    return boost::asio::query(state_->strand, property);
  }

  template <typename Property>
    requires boost::asio::can_require<const Strand&, Property>::value
  TaskExecutor require(const Property& property) const {
    if (auto shaped = with(property)) {
      return *shaped;
    }
    return kept_shape(TaskExecutor(boost::asio::require(state_->strand, property), state_->values));
  }

  template <typename Property>
    requires boost::asio::can_prefer<const Strand&, Property>::value
  TaskExecutor prefer(const Property& property) const {
    if (auto shaped = with(property)) {
      return *shaped;
    }
    return kept_shape(TaskExecutor(boost::asio::prefer(state_->strand, property), state_->values));
  }

  template <typename Function>
  void execute(Function&& function) const {
    if (blocking_ == Blocking::inherit && relationship_ == Relationship::inherit) {
      state_->strand.execute(std::forward<Function>(function));
      return;
    }
    shaped_strand().execute(std::forward<Function>(function));
  }

  friend bool operator==(const TaskExecutor& a, const TaskExecutor& b) noexcept {
    if (a.blocking_ != b.blocking_ || a.relationship_ != b.relationship_) {
      return false;
    }
    return a.state_ == b.state_ || (a.state_->strand == b.state_->strand && a.state_->values == b.state_->values);
  }

private:
  // Blocking and relationship change with nearly every post, so they are kept here rather than in a new
  // state: a require or prefer of them copies a pointer instead of allocating.
  enum class Blocking : std::uint8_t { inherit, possibly, never };
  enum class Relationship : std::uint8_t { inherit, fork, continuation };

  template <typename Property>
  std::optional<TaskExecutor> with(const Property&) const {
    namespace execution = boost::asio::execution;
    auto shaped = *this;
    if constexpr (std::is_same_v<Property, execution::blocking_t::never_t>) {
      shaped.blocking_ = Blocking::never;
    } else if constexpr (std::is_same_v<Property, execution::blocking_t::possibly_t>) {
      shaped.blocking_ = Blocking::possibly;
    } else if constexpr (std::is_same_v<Property, execution::relationship_t::fork_t>) {
      shaped.relationship_ = Relationship::fork;
    } else if constexpr (std::is_same_v<Property, execution::relationship_t::continuation_t>) {
      shaped.relationship_ = Relationship::continuation;
    } else {
      return std::nullopt;
    }
    return shaped;
  }

  // `other` with this executor's blocking and relationship, which a new state must not lose.
  TaskExecutor kept_shape(TaskExecutor other) const {
    other.blocking_ = blocking_;
    other.relationship_ = relationship_;
    return other;
  }

  // The strand with this executor's preferences applied, for the posts that carry some.
  Strand shaped_strand() const;

  // One pointer and two bytes, so that any_io_executor keeps it in its inline buffer instead of a shared copy.
  struct State {
    Strand strand;
    std::shared_ptr<const TaskValues> values;
  };
  std::shared_ptr<const State> state_;
  Blocking blocking_ = Blocking::inherit;
  Relationship relationship_ = Relationship::inherit;
};

// The task executor behind `executor`, or a fresh strand of it with no values when it is not one.
TaskExecutor as_task_executor(const boost::asio::any_io_executor& executor);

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
