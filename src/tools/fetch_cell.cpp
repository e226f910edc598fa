/*
 * Lets lookups share one fetch: take returns the stored outcome, parks while another lookup fills
 * the cell, or fills it itself. FillGuard ends the filling with or without an outcome and wakes
 * the waiters either way.
 */
#include "tools/fetch_cell.hpp"

#include <mutex>
#include <utility>

namespace kestrune::tools {

// Gives the cell back when the filler unwinds before it stored an outcome.
class FetchCell::FillGuard {
public:
  explicit FillGuard(FetchCell& cell) : cell_(cell) {}
  FillGuard(const FillGuard&) = delete;
  FillGuard& operator=(const FillGuard&) = delete;
  ~FillGuard() {
    if (filled_) {
      return;
    }
    std::lock_guard lock(cell_.mutex_);
    cell_.filling_ = false;
    cell_.waiters_.wake_all();
  }
  void fill(const Outcome& outcome) {
    std::lock_guard lock(cell_.mutex_);
    // A failed fetch is stored like an answer, so later lookups get its error and do not fetch
    // again.
    cell_.outcome_.emplace(outcome);
    cell_.filling_ = false;
    cell_.waiters_.wake_all();
    filled_ = true;
  }

private:
  FetchCell& cell_;
  bool filled_ = false;
};

boost::asio::awaitable<FetchCell::Taken> FetchCell::take(Fetch fetch) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (outcome_) {
      co_return Taken{.outcome = *outcome_, .fetched = false};
    }
    if (!filling_) {
      break;
    }
    co_await net::detail::park_until_woken(waiters_, std::move(lock));
    // The lock went into the parking call. Both fields are checked afresh, because a stopped
    // filler leaves the cell empty for a waiter to fill.
    lock = std::unique_lock(mutex_);
  }
  filling_ = true;
  // The mutex must not be held across the fetch; filling_ keeps other lookups out meanwhile.
  lock.unlock();
  FillGuard guard(*this);
  auto outcome = co_await fetch();
  guard.fill(outcome);
  co_return Taken{.outcome = std::move(outcome), .fetched = true};
}

std::size_t FetchCell::waiting() const {
  std::lock_guard lock(mutex_);
  return waiters_.size();
}

}  // namespace kestrune::tools
