// Monotonic time of the runtime, a seam for tests: each execution context reads the steady clock,
// unless a test switched it to a manual clock that only moves when told.
#pragma once

#include <chrono>
#include <memory>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/system/error_code.hpp>

#include "net/runtime/wait_queue.hpp"

namespace kestrune::net {

using SteadyTime = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

// A test clock: starts at the steady clock's reading when installed and moves only by advance().
class ManualClock {
public:
  SteadyTime now() const;
  // Moves time forward and wakes every sleeper whose deadline has come, earliest first.
  void advance(Duration by);
  // Sleepers not yet woken; lets a test wait until a task has parked on the clock.
  std::size_t sleepers() const;

  struct State;
  explicit ManualClock(std::shared_ptr<State> state) : state_(std::move(state)) {}

private:
  std::shared_ptr<State> state_;
};

// Switches `context` to a manual clock (call before any task sleeps on it) and returns it.
ManualClock use_manual_clock(boost::asio::execution_context& context);

// Now, on the clock of the context behind `executor`.
SteadyTime now(const boost::asio::any_io_executor& executor);

// Suspends until `deadline` on the executor's clock; an abort ends the wait with operation_aborted.
boost::asio::awaitable<void> sleep_until(SteadyTime deadline);
boost::asio::awaitable<void> sleep(Duration duration);

namespace detail {

using TimerHandler = boost::asio::any_completion_handler<void(boost::system::error_code)>;
bool uses_manual_clock(const boost::asio::any_io_executor& executor);
void start_timer(const boost::asio::any_io_executor& executor, SteadyTime deadline, TimerHandler handler);
void park_manual_sleep(const boost::asio::any_io_executor& executor, SteadyTime deadline, WakeHandler handler,
                       boost::asio::cancellation_slot slot);

}  // namespace detail

// Operation form of sleep_until, for multi-way waits; `executor` is the waiting task's.
template <typename Token>
auto async_sleep_until(boost::asio::any_io_executor executor, SteadyTime deadline, Token&& token) {
  return boost::asio::async_initiate<Token, void(boost::system::error_code)>(
      [executor, deadline](auto handler) {
        if (detail::uses_manual_clock(executor)) {
          auto slot = boost::asio::get_associated_cancellation_slot(handler);
          detail::park_manual_sleep(executor, deadline, detail::WakeHandler(std::move(handler)), slot);
        } else {
          detail::start_timer(executor, deadline, detail::TimerHandler(std::move(handler)));
        }
      },
      token);
}

}  // namespace kestrune::net
