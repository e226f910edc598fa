// Virtual time for limiter tests: sleeps park on timers that advance() wakes by jumping the clock to
// the earliest deadline, so waits of minutes run in microseconds and in a fixed order.
#pragma once

#include "limits/limiter_time.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <future>
#include <list>
#include <stdexcept>
#include <vector>

namespace kestrune::limits::testing {

// The start of a whole minute, where the limiter's minute windows begin.
inline constexpr std::int64_t minute_start_ms = 1'700'000'040'000;

class VirtualTime final : public LimiterTime {
public:
  explicit VirtualTime(std::int64_t start_ms) : now_(start_ms) {}

  std::int64_t now_ms() const override { return now_; }
  std::int64_t monotonic_ms() const override { return now_ - wall_offset_; }

  boost::asio::awaitable<void> sleep_ms(std::int64_t ms) override {
    slept_.push_back(ms);
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor,
                                    boost::asio::steady_timer::time_point::max());
    const auto entry = sleepers_.insert(sleepers_.end(), Sleeper{now_ + std::max<std::int64_t>(ms, 0), &timer});
    co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));  // woken or cancelled
    const bool woken = entry->woken;
    sleepers_.erase(entry);
    if (!woken) {
      throw boost::system::system_error(boost::asio::error::operation_aborted);
    }
  }

  //! Jumps to the earliest deadline and wakes every sleeper due by then; false when nobody sleeps.
  bool advance() {
    if (sleepers_.empty()) {
      return false;
    }
    std::int64_t next = sleepers_.front().deadline_ms;
    for (const auto& sleeper : sleepers_) {
      next = std::min(next, sleeper.deadline_ms);
    }
    now_ = std::max(now_, next);
    for (auto& sleeper : sleepers_) {
      if (!sleeper.woken && sleeper.deadline_ms <= now_) {
        sleeper.woken = true;
        sleeper.timer->cancel();
      }
    }
    return true;
  }

  //! Steps the wall clock (as an NTP correction would) without moving the monotonic clock.
  void step_wall_clock(std::int64_t delta_ms) {
    now_ += delta_ms;
    wall_offset_ += delta_ms;
  }
  void set_now(std::int64_t now_ms) { step_wall_clock(now_ms - now_); }
  std::size_t sleeping() const { return sleepers_.size(); }
  //! Every sleep asked for, in order.
  const std::vector<std::int64_t>& slept() const { return slept_; }
  void forget_sleeps() { slept_.clear(); }

private:
  struct Sleeper {
    std::int64_t deadline_ms;
    boost::asio::steady_timer* timer;
    bool woken = false;
  };
  std::int64_t now_;
  std::int64_t wall_offset_ = 0;
  std::list<Sleeper> sleepers_;
  std::vector<std::int64_t> slept_;
};

//! Runs ready work, then advances virtual time, until `done` holds. While nothing sleeps on virtual
//! time it waits for outside completions (a real peer's answer) up to `real_limit`.
template <class Done>
bool run_until(boost::asio::io_context& context, VirtualTime& time, Done done,
               std::chrono::milliseconds real_limit = std::chrono::seconds(20)) {
  const auto give_up = std::chrono::steady_clock::now() + real_limit;
  while (std::chrono::steady_clock::now() < give_up) {
    context.restart();
    context.poll();
    if (done()) {
      return true;
    }
    if (!time.advance()) {
      context.restart();
      context.run_one_for(std::chrono::milliseconds(10));
    }
  }
  return false;
}

//! Runs one coroutine to its end on virtual time; a coroutine that never ends is a failure.
template <class T>
T run_virtual(boost::asio::io_context& context, VirtualTime& time, boost::asio::awaitable<T> work) {
  auto result = boost::asio::co_spawn(context, std::move(work), boost::asio::use_future);
  const bool finished = run_until(context, time, [&] {
    return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  if (!finished) {
    throw std::runtime_error("coroutine did not finish on virtual time");
  }
  return result.get();
}

}  // namespace kestrune::limits::testing
