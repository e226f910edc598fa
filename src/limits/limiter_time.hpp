// The clocks and the timer the limiter waits on: a seam so tests run on virtual time.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>

namespace kestrune::limits {

class LimiterTime {
public:
  virtual ~LimiterTime() = default;
  //! Wall clock, ms since the Unix epoch: pauses, windows and refills follow it.
  virtual std::int64_t now_ms() const = 0;
  //! Monotonic ms: the start of a wait and the yield deadline, immune to clock steps.
  virtual std::int64_t monotonic_ms() const = 0;
  //! A timer wait on the calling coroutine's executor; a cancelled wait throws operation_aborted.
  virtual boost::asio::awaitable<void> sleep_ms(std::int64_t ms) = 0;
};

//! The system clocks and Asio timers.
std::shared_ptr<LimiterTime> system_limiter_time();

}  // namespace kestrune::limits
