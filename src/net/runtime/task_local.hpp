// Values scoped to a task (such as the request lane): set for the duration of one awaited body,
// seen by everything that body awaits and by the tasks it spawns, on whichever thread they resume.
// Declare one key object per value, e.g. `inline const TaskLocal<Lane> current_lane;`.
#pragma once

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "net/runtime/task_executor.hpp"

namespace kestrune::net {

namespace detail {

template <typename R>
boost::asio::awaitable<std::optional<R>> capture_result(boost::asio::awaitable<R> body) {
  co_return co_await std::move(body);
}

// Runs `body` on the current strand with `values` in force; the caller's own values are untouched,
// so they are back as soon as the body ends. Cancellation of the caller reaches the body.
template <typename R>
boost::asio::awaitable<R> run_with_values(std::shared_ptr<const TaskValues> values, boost::asio::awaitable<R> body) {
  auto current = as_task_executor(co_await boost::asio::this_coro::executor);
  TaskExecutor scoped(current.strand(), std::move(values));
  if constexpr (std::is_void_v<R>) {
    co_await boost::asio::co_spawn(scoped, std::move(body), boost::asio::use_awaitable);
  } else {
    auto result = co_await boost::asio::co_spawn(scoped, capture_result(std::move(body)), boost::asio::use_awaitable);
    co_return std::move(*result);
  }
}

template <typename R>
boost::asio::awaitable<R> scope_value(const void* key, std::shared_ptr<const void> value,
                                      boost::asio::awaitable<R> body) {
  auto current = co_await boost::asio::this_coro::executor;
  const auto* task = current.template target<TaskExecutor>();
  auto values = std::make_shared<const TaskValues>(
      TaskValues{key, std::move(value), task != nullptr ? task->values() : nullptr});
  co_return co_await run_with_values(std::move(values), std::move(body));
}

}  // namespace detail

template <typename T>
class TaskLocal {
public:
  TaskLocal() = default;
  TaskLocal(const TaskLocal&) = delete;
  TaskLocal& operator=(const TaskLocal&) = delete;

  // The value in force on `executor`, or none outside every scope.
  std::optional<T> get(const boost::asio::any_io_executor& executor) const {
    const void* found = find_task_value(executor, this);
    if (found == nullptr) {
      return std::nullopt;
    }
    return *static_cast<const T*>(found);
  }

  // The value in force in the calling coroutine.
  boost::asio::awaitable<std::optional<T>> get() const { return read(this); }

  // Awaits `body` with `value` in force; an inner scope overrides an outer one for its own body.
  template <typename R>
  boost::asio::awaitable<R> scope(T value, boost::asio::awaitable<R> body) const {
    return detail::scope_value<R>(this, std::make_shared<const T>(std::move(value)), std::move(body));
  }

private:
  static boost::asio::awaitable<std::optional<T>> read(const TaskLocal* key) {
    auto executor = co_await boost::asio::this_coro::executor;
    co_return key->get(executor);
  }
};

}  // namespace kestrune::net
