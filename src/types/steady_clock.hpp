// Monotonic time in milliseconds, for measuring how long work took; the wall clock may jump, this one never does.
#pragma once

#include <atomic>
#include <cstdint>

namespace kestrune::types {

class SteadyClock {
public:
  virtual ~SteadyClock() = default;
  // Milliseconds since an arbitrary fixed point.
  virtual std::int64_t now_ms() const = 0;
};

// The process's steady clock.
const SteadyClock& system_steady_clock();

// Moves only when a test moves it; safe to read from other threads.
class ManualSteadyClock final : public SteadyClock {
public:
  std::int64_t now_ms() const override { return now_.load(std::memory_order_acquire); }
  void advance(std::int64_t ms) { now_.fetch_add(ms, std::memory_order_acq_rel); }

private:
  std::atomic<std::int64_t> now_{0};
};

}  // namespace kestrune::types
