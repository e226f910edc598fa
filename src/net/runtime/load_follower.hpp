// How many of the runtime's workers run. Each worker past the first costs a futex call and a thread switch
// per hand-over between tasks, so at a light load one worker does the work for less than four do; a burst
// (a liquidation cascade) needs them all. The pool measures its workers' CPU each period and asks this how
// many should run next.
#pragma once

#include <chrono>
#include <cstddef>

namespace kestrune::net {

struct PoolPeriod {
  double busy_cores = 0;    // CPU the workers spent in the period, in cores
  bool probe_late = false;  // a handler posted at the period's start had not run by its end
};

class LoadFollower {
public:
  // How often the pool measures: short enough that a burst gets its workers within a tenth of a second.
  static constexpr std::chrono::milliseconds period{100};
  // One more worker once the running ones are this busy on average: a queue builds well before 100 %.
  static constexpr double wake_share = 0.7;
  // One fewer once the others could carry the load at this share, for park_after periods in a row, so
  // a load that dips between bursts keeps its workers.
  static constexpr double park_share = 0.5;
  static constexpr int park_after = 10;

  explicit LoadFollower(std::size_t most) : most_(most < 1 ? 1 : most) {}

  std::size_t running() const { return running_; }

  // The workers to run in the next period. A late probe wakes one too: a handler that blocks its worker
  // leaves the queue to the others.
  std::size_t next(const PoolPeriod& period) {
    const auto running = static_cast<double>(running_);
    if (period.probe_late || period.busy_cores > running * wake_share) {
      quiet_periods_ = 0;
      if (running_ < most_) {
        ++running_;
      }
    } else if (running_ > 1 && period.busy_cores < (running - 1) * park_share) {
      if (++quiet_periods_ >= park_after) {
        quiet_periods_ = 0;
        --running_;
      }
    } else {
      quiet_periods_ = 0;
    }
    return running_;
  }

private:
  std::size_t most_;
  std::size_t running_ = 1;
  int quiet_periods_ = 0;
};

}  // namespace kestrune::net
