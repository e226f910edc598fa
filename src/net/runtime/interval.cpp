#include "net/runtime/interval.hpp"

#include <boost/asio/use_awaitable.hpp>

namespace kestrune::net {

namespace asio = boost::asio;

Interval::Interval(asio::any_io_executor executor, Duration period)
    : executor_(std::move(executor)), period_(period), next_(now(executor_)) {}

std::optional<SteadyTime> Interval::poll() {
  if (now(executor_) < next_) {
    return std::nullopt;
  }
  // The schedule moves by whole periods, so ticks missed while busy come back to back.
  SteadyTime due = next_;
  next_ += period_;
  return due;
}

asio::awaitable<SteadyTime> Interval::tick() {
  for (;;) {
    if (auto due = poll()) {
      co_return *due;
    }
    co_await sleep_until(next_);
  }
}

}  // namespace kestrune::net
