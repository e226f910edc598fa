// A runtime on the test's thread whose manual clock the wall clock follows, for tasks that talk to the fake
// server: the network runs for real while time moves only when the test moves it.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>

#include "net/runtime/clock.hpp"
#include "net/runtime/task_executor.hpp"
#include "support/following_clock.hpp"
#include "support/run_until_answered.hpp"

namespace kestrune::testing {

class VirtualRuntime {
public:
  explicit VirtualRuntime(std::int64_t start_ms) : wall_(steady_, start_ms) {}
  VirtualRuntime(const VirtualRuntime&) = delete;
  VirtualRuntime& operator=(const VirtualRuntime&) = delete;

  // Runs ready work and lets the network move, without moving the clock, until `done` or `limit` of real time.
  bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    for (;;) {
      context_.restart();
      context_.poll();
      if (done()) {
        return true;
      }
      if (std::chrono::steady_clock::now() >= give_up) {
        return false;
      }
      context_.restart();
      context_.run_one_for(std::chrono::milliseconds(1));
    }
  }
  // Lets the network and the tasks run a little without a goal: to show that something does not happen.
  void settle(std::chrono::milliseconds real = std::chrono::milliseconds(100)) {
    wait_for([] { return false; }, real);
  }
  bool answered() { return testing::answered(context_); }
  // Runs until `done`, moving the clocks by `step` only once everything on its way has come back.
  template <typename Done>
  bool run_until_answered(Done done, net::Duration limit, net::Duration step) {
    return testing::run_until_answered(*this, done, limit, step);
  }
  // Moves the clocks by `span` in steps, running what each step makes ready.
  void advance(net::Duration span, net::Duration step = std::chrono::seconds(1)) {
    for (net::Duration passed{}; passed < span;) {
      const auto next = std::min(step, span - passed);
      steady_.advance(next);
      passed += next;
      context_.restart();
      context_.poll();
    }
  }

  boost::asio::any_io_executor executor() { return net::as_task_executor(context_.get_executor()); }
  // The runtime's clock, to move it without running anything.
  net::ManualClock& clock() { return steady_; }
  const types::Clock& wall() const { return wall_; }
  std::int64_t now_ms() const { return wall_.now_ms(); }

private:
  boost::asio::io_context context_;
  net::ManualClock steady_{net::use_manual_clock(context_)};
  FollowingClock wall_;
};

}  // namespace kestrune::testing
