// Monotonic time in milliseconds, for measuring how long work took and for the waits of threads of our own;
// the wall clock may jump, this one never does.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kestrune::types {

class SteadyClock {
public:
  virtual ~SteadyClock() = default;
  // Milliseconds since an arbitrary fixed point.
  virtual std::int64_t now_ms() const = 0;

  // For a thread that waits on a condition variable for a time on this clock: the longest real wait before it
  // reads the clock again. A clock that moves by itself gives the time left.
  virtual std::chrono::milliseconds real_wait(std::int64_t until_ms) const;
  // Calls `moved` after every move of a clock that moves only when told (a test's), from the mover's thread:
  // it must wake the waiting thread. Lasts as long as the handle; the steady clock never calls it.
  virtual std::shared_ptr<void> on_moved(std::function<void()> moved) const;
};

// The process's steady clock.
const SteadyClock& system_steady_clock();

// Moves only when a test moves it; safe to read from other threads. Threads waiting for a time on it wake on
// each move and read it again.
class ManualSteadyClock final : public SteadyClock {
public:
  ManualSteadyClock();
  std::int64_t now_ms() const override { return now_.load(std::memory_order_acquire); }
  void advance(std::int64_t ms);

  std::chrono::milliseconds real_wait(std::int64_t until_ms) const override;
  std::shared_ptr<void> on_moved(std::function<void()> moved) const override;

private:
  struct Watchers;
  std::atomic<std::int64_t> now_{0};
  std::shared_ptr<Watchers> watchers_;
};

}  // namespace kestrune::types
