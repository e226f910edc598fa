/*
 * Gives each execution context its time source and puts sleeping tasks on it. A sleep picks its
 * path when it starts: an Asio timer on the steady clock, or a place in the manual clock's map of
 * deadlines, from which advance() wakes it. One mutex in the manual clock's state guards both its
 * time and its sleepers. A timer already started does not move over when a manual clock is
 * installed.
 */
#include "net/runtime/clock.hpp"

#include <atomic>
#include <map>
#include <mutex>

#include <boost/asio/consign.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/recycling_allocator.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace kestrune::net {

namespace asio = boost::asio;

struct ManualClock::State {
  mutable detail::WakeMutex mutex;
  SteadyTime now = std::chrono::steady_clock::now();
  // Ordered by deadline, so the next to wake is at begin(); sleepers with equal deadlines share
  // one queue.
  std::map<SteadyTime, std::unique_ptr<detail::WaitQueue>> sleepers;
};

namespace {

// Whether any context of the process has a manual clock: until one has, reading the time needs no
// service lookup, which takes the context's registry lock.
std::atomic<bool> any_manual_clock{false};

class ClockService : public asio::execution_context::service {
public:
  static inline asio::execution_context::id id;

  explicit ClockService(asio::execution_context& context) : service(context) {}

  std::shared_ptr<ManualClock::State> install_manual() {
    std::lock_guard lock(install_mutex_);
    if (!manual_) {
      manual_ = std::make_shared<ManualClock::State>();
      current_.store(manual_.get(), std::memory_order_release);
      // Set after current_, so a reader on another thread that sees the flag also sees this
      // clock's pointer.
      any_manual_clock.store(true, std::memory_order_release);
    }
    return manual_;
  }

  ManualClock::State* manual() const { return current_.load(std::memory_order_acquire); }

private:
  // Parked sleepers hold coroutines; they are destroyed outside the clock's lock.
  void shutdown() override {
    if (manual_ == nullptr) {
      return;
    }
    std::map<SteadyTime, std::unique_ptr<detail::WaitQueue>> parked;
    {
      std::lock_guard lock(manual_->mutex);
      parked.swap(manual_->sleepers);
    }
  }

  std::mutex install_mutex_;
  std::shared_ptr<ManualClock::State> manual_;
  std::atomic<ManualClock::State*> current_{nullptr};
};

ClockService& clock_service(const asio::any_io_executor& executor) {
  return asio::use_service<ClockService>(asio::query(executor, asio::execution::context));
}

ManualClock::State* manual_clock(const asio::any_io_executor& executor) {
  if (!any_manual_clock.load(std::memory_order_acquire)) {
    return nullptr;
  }
  return clock_service(executor).manual();
}

}  // namespace

SteadyTime ManualClock::now() const {
  std::lock_guard lock(state_->mutex);
  return state_->now;
}

void ManualClock::advance(Duration by) {
  std::lock_guard lock(state_->mutex);
  // Time moves in one step: with sleepers due at 10, 20 and 30 ms, going from 0 to 20 ms wakes the
  // first two, and neither can read a time before 20 ms afterwards.
  state_->now += by;
  auto& sleepers = state_->sleepers;
  while (!sleepers.empty() && sleepers.begin()->first <= state_->now) {
    sleepers.begin()->second->wake_all();
    sleepers.erase(sleepers.begin());
  }
}

std::size_t ManualClock::sleepers() const {
  std::lock_guard lock(state_->mutex);
  std::size_t count = 0;
  for (const auto& [deadline, queue] : state_->sleepers) {
    count += queue->size();
  }
  return count;
}

ManualClock use_manual_clock(asio::execution_context& context) {
  return ManualClock(asio::use_service<ClockService>(context).install_manual());
}

SteadyTime now(const asio::any_io_executor& executor) {
  if (const auto* manual = manual_clock(executor)) {
    std::lock_guard lock(manual->mutex);
    return manual->now;
  }
  return std::chrono::steady_clock::now();
}

namespace detail {

bool uses_manual_clock(const asio::any_io_executor& executor) { return manual_clock(executor) != nullptr; }

void start_timer(const asio::any_io_executor& executor, SteadyTime deadline, TimerHandler handler) {
  auto timer =
      std::allocate_shared<asio::steady_timer>(asio::recycling_allocator<asio::steady_timer>(), executor, deadline);
  // The handler carries a reference to the timer, which would otherwise be destroyed on return and
  // cancel the wait.
  timer->async_wait(asio::consign(std::move(handler), timer));
}

void park_manual_sleep(const asio::any_io_executor& executor, SteadyTime deadline, WakeHandler handler,
                       asio::cancellation_slot slot) {
  // Null on a steady clock and not checked here, so callers ask uses_manual_clock first.
  auto* manual = manual_clock(executor);
  // Held from the deadline check until park takes it over; if it were dropped between, advance()
  // could pass the deadline and leave this sleeper parked until a later advance.
  std::unique_lock lock(manual->mutex);
  if (deadline <= manual->now) {
    lock.unlock();
    complete_later(std::move(handler), {}, executor);
    return;
  }
  auto& queue = manual->sleepers[deadline];
  if (!queue) {
    queue = std::make_unique<WaitQueue>(manual->mutex);
  }
  queue->park(std::move(lock), std::move(handler), slot, executor);
}

}  // namespace detail

asio::awaitable<void> sleep_until(SteadyTime deadline) {
  auto executor = co_await asio::this_coro::executor;
  co_await async_sleep_until(executor, deadline, asio::use_awaitable);
  // An error from the wait is already thrown by use_awaitable; this check covers a wait that ended
  // without one.
  co_await detail::throw_if_aborted();
}

asio::awaitable<void> sleep(Duration duration) {
  auto executor = co_await asio::this_coro::executor;
  // The deadline is fixed when the coroutine first runs, not when sleep() is called, because an
  // awaitable starts lazily.
  co_await async_sleep_until(executor, now(executor) + duration, asio::use_awaitable);
  co_await detail::throw_if_aborted();
}

}  // namespace kestrune::net
