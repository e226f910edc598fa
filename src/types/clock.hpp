// Wall-clock time in milliseconds since the Unix epoch (UTC), and the Clock seam that tests replace.
#pragma once

#include <atomic>
#include <cstdint>

namespace kestrune::types {

// Reads the system clock directly: no lock, no allocation. Truncated toward the past to whole milliseconds.
// Throws std::runtime_error("system time before Unix epoch") on a clock set before 1970.
std::int64_t now_ms();
std::int64_t utc_now_ms();  // the same value; the replay trainer's name for it

// Components that make decisions on time take a Clock, so tests can hold time still or move it on.
class Clock {
public:
  virtual ~Clock() = default;
  virtual std::int64_t now_ms() const = 0;
};

class SystemClock final : public Clock {
public:
  std::int64_t now_ms() const override;
};

// The process's one system clock, for defaults.
const Clock& system_clock();

// Time that moves only when a test moves it; safe to read from other threads.
class ManualClock final : public Clock {
public:
  explicit ManualClock(std::int64_t start_ms = 0) : now_(start_ms) {}
  std::int64_t now_ms() const override { return now_.load(std::memory_order_acquire); }
  void set(std::int64_t ms) { now_.store(ms, std::memory_order_release); }
  void advance(std::int64_t ms) { now_.fetch_add(ms, std::memory_order_acq_rel); }

private:
  std::atomic<std::int64_t> now_;
};

}  // namespace kestrune::types
