// A periodic timer: the first tick fires at once, then one per period on a fixed schedule. Ticks
// missed while the owner was busy fire back to back until the schedule is caught up.
#pragma once

#include <optional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "net/runtime/clock.hpp"

namespace kestrune::net {

class Interval {
public:
  // Starts the schedule now, on the clock of `executor` (the owning task's).
  Interval(boost::asio::any_io_executor executor, Duration period);

  // Waits for the next scheduled tick and returns its scheduled time. Cancel-safe: an aborted wait
  // consumes no tick. The interval must outlive the wait.
  boost::asio::awaitable<SteadyTime> tick();

  // Takes the next tick if it is due now.
  std::optional<SteadyTime> poll();
  SteadyTime next_tick() const { return next_; }
  const boost::asio::any_io_executor& executor() const { return executor_; }

private:
  boost::asio::any_io_executor executor_;
  Duration period_;
  SteadyTime next_;
};

}  // namespace kestrune::net
