// Blocking work (SQLite replay, file I/O) runs on a separate pool so it never holds a runtime
// thread; the awaiting task is suspended meanwhile.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/this_coro.hpp>

#include "net/runtime/wait_queue.hpp"

namespace kestrune::net {

// Sizes the blocking pool of `context`; only the first call (or first use) decides.
void use_blocking_pool(boost::asio::execution_context& context, std::size_t threads);
// Jobs posted to the pool of `context` and not yet ended: a test on virtual time holds its clock while
// real work it waits for is still running.
std::size_t blocking_jobs_running(boost::asio::execution_context& context);

namespace detail {

void post_blocking(const boost::asio::any_io_executor& executor, std::move_only_function<void()> job);

template <typename R>
struct BlockingCall {
  WakeMutex mutex;
  WaitQueue waiters{mutex};
  bool done = false;
  std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> value{};
  std::exception_ptr error;
};

template <typename R, typename Fn>
void run_call(BlockingCall<R>& call, Fn& fn) {
  try {
    if constexpr (std::is_void_v<R>) {
      fn();
    } else {
      call.value.emplace(fn());
    }
  } catch (...) {
    call.error = std::current_exception();
  }
  std::lock_guard lock(call.mutex);
  call.done = true;
  call.waiters.wake_all();
}

}  // namespace detail

// Runs `fn` on the blocking pool and hands back its result (or rethrows what it threw). An abort
// of the awaiting task ends the wait at once; `fn` still runs to its end and its result is dropped,
// so it must own what it touches.
template <typename Fn>
boost::asio::awaitable<std::invoke_result_t<Fn&>> run_blocking(Fn fn) {
  using R = std::invoke_result_t<Fn&>;
  auto call = std::make_shared<detail::BlockingCall<R>>();
  auto executor = co_await boost::asio::this_coro::executor;
  detail::post_blocking(executor, [call, fn = std::move(fn)]() mutable { detail::run_call<R>(*call, fn); });
  std::unique_lock lock(call->mutex);
  while (!call->done) {
    co_await detail::park_until_woken(call->waiters, std::move(lock));
    lock = std::unique_lock(call->mutex);
  }
  if (call->error) {
    std::rethrow_exception(call->error);
  }
  if constexpr (!std::is_void_v<R>) {
    co_return std::move(*call->value);
  }
}

}  // namespace kestrune::net
