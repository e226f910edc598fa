// Spawned tasks: each runs on its own strand of the pool, inherits the task values of the executor
// it was spawned from, and is reached through a handle that can abort it and await its result.
// Dropping the handle detaches the task; it never aborts it.
#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>

#include "net/runtime/task_executor.hpp"
#include "net/runtime/wait_queue.hpp"

namespace kestrune::net {

// A task's outcome: its value, or "task aborted" / "task failed: {what}" when it ended otherwise.
template <typename T>
using TaskResult = std::expected<T, std::string>;

namespace detail {

// The untyped half of a task's shared state; its functions are in task.cpp.
struct TaskCore {
  explicit TaskCore(TaskExecutor executor) : executor(std::move(executor)) {}

  // Marks the task finished with a failure text made from `error` (logged unless it is the abort).
  void fail(std::exception_ptr error);
  // Called with `mutex` held once the value is stored.
  void finish_locked();

  TaskExecutor executor;
  WakeMutex mutex;
  WaitQueue joiners{mutex};
  bool done = false;
  bool abort_requested = false;
  std::string failure;
  // Emitted on the task's strand only, and only while the task runs.
  boost::asio::cancellation_signal abort_signal;
};

void request_abort(const std::shared_ptr<TaskCore>& core);

template <typename T>
struct TaskState : TaskCore {
  using TaskCore::TaskCore;
  std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
  bool taken = false;

  // Under `mutex` once `done`: only the first to take gets the result.
  TaskResult<T> take() {
    if (taken) {
      return std::unexpected(std::string("task result already taken"));
    }
    taken = true;
    if (!failure.empty()) {
      return std::unexpected(failure);
    }
    if constexpr (std::is_void_v<T>) {
      return {};
    } else {
      return std::move(*value);
    }
  }
};

template <typename T>
boost::asio::awaitable<void> run_task(std::shared_ptr<TaskState<T>> state, boost::asio::awaitable<T> body) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(body);
      std::lock_guard lock(state->mutex);
      state->finish_locked();
    } else {
      T result = co_await std::move(body);
      std::lock_guard lock(state->mutex);
      state->value.emplace(std::move(result));
      state->finish_locked();
    }
  } catch (...) {
    state->fail(std::current_exception());
  }
}

// Reached only when the task was aborted before its body started.
struct TaskEnd {
  std::shared_ptr<TaskCore> core;
  void operator()(std::exception_ptr error) const {
    if (error) {
      core->fail(error);
    }
  }
};

template <typename T>
boost::asio::awaitable<TaskResult<T>> join_task(std::shared_ptr<TaskState<T>> state) {
  std::unique_lock lock(state->mutex);
  while (!state->done) {
    co_await park_until_woken(state->joiners, std::move(lock));
    lock = std::unique_lock(state->mutex);
  }
  co_return state->take();
}

}  // namespace detail

// Aborts a task without owning its result; copies freely.
class AbortHandle {
public:
  explicit AbortHandle(std::shared_ptr<detail::TaskCore> core) : core_(std::move(core)) {}
  // The task ends at its next suspension: the wait it is in (or the next one) throws
  // operation_aborted, which unwinds it; a task that already ended is left alone.
  void abort() const { detail::request_abort(core_); }
  bool is_finished() const {
    std::lock_guard lock(core_->mutex);
    return core_->done;
  }

private:
  std::shared_ptr<detail::TaskCore> core_;
};

template <typename T>
class JoinHandle {
public:
  explicit JoinHandle(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}

  void abort() const { detail::request_abort(state_); }
  AbortHandle abort_handle() const { return AbortHandle(state_); }
  bool is_finished() const { return abort_handle().is_finished(); }

  // Waits for the task to end and hands over its result; only the first join gets it.
  boost::asio::awaitable<TaskResult<T>> join() const { return detail::join_task(state_); }

  const std::shared_ptr<detail::TaskState<T>>& state() const { return state_; }

private:
  std::shared_ptr<detail::TaskState<T>> state_;
};

// Starts `body` as a task of its own next to `parent` (its pool), with `parent`'s task values.
// The body's coroutine must own what it uses: take parameters by value.
// The task starts later on its own strand, never inside spawn() itself.
template <typename T>
JoinHandle<T> spawn(const boost::asio::any_io_executor& parent, boost::asio::awaitable<T> body) {
  auto state = std::make_shared<detail::TaskState<T>>(child_task_executor(parent));
  boost::asio::post(state->executor, [state, body = std::move(body)]() mutable {
    boost::asio::co_spawn(state->executor, detail::run_task<T>(state, std::move(body)),
                          boost::asio::bind_cancellation_slot(state->abort_signal.slot(), detail::TaskEnd{state}));
  });
  return JoinHandle<T>(std::move(state));
}

}  // namespace kestrune::net
