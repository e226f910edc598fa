// A wall clock that moves with a runtime's manual clock: tasks that sleep and tasks that read the time agree.
#pragma once

#include <chrono>
#include <cstdint>

#include "net/runtime/clock.hpp"
#include "types/clock.hpp"

namespace kestrune::testing {

class FollowingClock final : public types::Clock {
public:
  FollowingClock(net::ManualClock clock, std::int64_t start_ms) : clock_(clock), start_(clock.now()), start_ms_(start_ms) {}
  std::int64_t now_ms() const override {
    return start_ms_ + std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now() - start_).count();
  }

private:
  net::ManualClock clock_;
  net::SteadyTime start_;
  std::int64_t start_ms_;
};

}  // namespace kestrune::testing
