// History work that only records what the hub's tasks ask of it; a backfill job can be held until released.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "hub/history_jobs.hpp"
#include "limits/lane.hpp"
#include "net/runtime/watch.hpp"

namespace kestrune::hub::testing {

// Stands in for the real history work: each call is noted under the mutex and read back as a copy,
// so a test can look while tasks still run.
class RecordingHistory final : public HistoryJobs {
public:
  struct Run {
    streams::BackfillJob job;
    limits::Lane lane;
  };

  boost::asio::awaitable<void> run_backfill_job(std::shared_ptr<Hub>, streams::BackfillJob job) override {
    // The lane is read before the lock is taken, so the coroutine does not suspend while holding
    // the mutex.
    const auto lane = co_await limits::Lane::current();
    {
      // The inner scope frees the mutex before the wait below; otherwise a held job would block
      // the readers.
      std::lock_guard lock(mutex_);
      jobs_.push_back({job, lane});
    }
    auto open = gate_.subscribe();
    // The value is read again after each wake, so a job goes on only when the gate is really true.
    while (!open.get()) {
      co_await open.changed();
    }
  }
  boost::asio::awaitable<void> heal_gaps(std::shared_ptr<Hub>, std::string symbol, std::int64_t window_ms) override {
    const auto lane = co_await limits::Lane::current();
    std::lock_guard lock(mutex_);
    heals_.push_back({std::move(symbol), window_ms, lane});
  }
  // Counts the call and ends at once, without repeating anything.
  boost::asio::awaitable<void> periodic_heal(std::shared_ptr<Hub>) override {
    std::lock_guard lock(mutex_);
    ++periodic_;
    co_return;
  }

  // Backfill jobs end only once opened (they are open from the start).
  void hold_jobs() { gate_.send(false); }
  void open_jobs() { gate_.send(true); }

  std::vector<streams::BackfillJob> jobs() const {
    std::lock_guard lock(mutex_);
    std::vector<streams::BackfillJob> jobs;
    for (const auto& run : jobs_) {
      jobs.push_back(run.job);
    }
    return jobs;
  }
  std::vector<Run> runs() const {
    std::lock_guard lock(mutex_);
    return jobs_;
  }
  struct Heal {
    std::string symbol;
    std::int64_t window_ms;
    limits::Lane lane;
  };
  std::vector<Heal> heals() const {
    std::lock_guard lock(mutex_);
    return heals_;
  }
  int periodic() const {
    std::lock_guard lock(mutex_);
    return periodic_;
  }

private:
  mutable std::mutex mutex_;
  std::vector<Run> jobs_;
  std::vector<Heal> heals_;
  int periodic_ = 0;
  // Starts true, so jobs end without waiting unless a test calls hold_jobs first.
  net::WatchSender<bool> gate_{true};
};

}  // namespace kestrune::hub::testing
