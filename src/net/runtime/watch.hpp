// A change-notifying cell: one owner writes, any number of receivers read a snapshot under a read
// lock and wait for the next change. Receivers that subscribe late see the current value at once.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "net/runtime/wait_queue.hpp"

namespace kestrune::net {

namespace detail {

template <typename T>
struct WatchState {
  explicit WatchState(T initial) : value(std::move(initial)) {}

  // Under `mutex`.
  bool unseen(std::uint64_t seen) const { return version != seen; }

  mutable std::shared_mutex value_mutex;
  T value;
  WakeMutex mutex;
  WaitQueue waiters{mutex};
  std::uint64_t version = 0;
  bool owner_alive = true;
};

// True once a version after `*seen` exists (and marks it seen); false when the owner is gone first.
template <typename T>
boost::asio::awaitable<bool> watch_changed(std::shared_ptr<WatchState<T>> state, std::uint64_t* seen) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    if (state->unseen(*seen)) {
      *seen = state->version;
      co_return true;
    }
    if (!state->owner_alive) {
      co_return false;
    }
    co_await park_until_woken(state->waiters, std::move(lock));
    lock = std::unique_lock(state->mutex);
  }
}

}  // namespace detail

template <typename T>
class WatchReceiver {
public:
  explicit WatchReceiver(std::shared_ptr<detail::WatchState<T>> state) : state_(std::move(state)) {
    std::lock_guard lock(state_->mutex);
    seen_ = state_->version;
  }

  // A copy of the current value, taken under the read lock.
  T get() const {
    std::shared_lock lock(state_->value_mutex);
    return state_->value;
  }
  // Waits for a value newer than the last one this receiver saw: true, or false when the owner is
  // gone. Cancel-safe. The receiver must outlive the wait.
  boost::asio::awaitable<bool> changed() { return detail::watch_changed(state_, &seen_); }
  bool has_changed() const {
    std::lock_guard lock(state_->mutex);
    return state_->unseen(seen_);
  }

  const std::shared_ptr<detail::WatchState<T>>& state() const { return state_; }
  std::uint64_t& seen() { return seen_; }

private:
  std::shared_ptr<detail::WatchState<T>> state_;
  std::uint64_t seen_ = 0;
};

template <typename T>
class WatchSender {
public:
  explicit WatchSender(T initial) : state_(std::make_shared<detail::WatchState<T>>(std::move(initial))) {}
  WatchSender(WatchSender&&) noexcept = default;
  WatchSender& operator=(WatchSender&&) = delete;
  ~WatchSender() {
    if (!state_) {
      return;
    }
    std::lock_guard lock(state_->mutex);
    state_->owner_alive = false;
    state_->waiters.wake_all();
  }

  void send(T value) const {
    modify([&value](T& current) { current = std::move(value); });
  }
  // Changes the value in place under the write lock, then wakes every waiting receiver.
  template <typename Change>
  void modify(Change change) const {
    {
      std::unique_lock lock(state_->value_mutex);
      change(state_->value);
    }
    std::lock_guard lock(state_->mutex);
    ++state_->version;
    state_->waiters.wake_all();
  }
  T get() const {
    std::shared_lock lock(state_->value_mutex);
    return state_->value;
  }
  WatchReceiver<T> subscribe() const { return WatchReceiver<T>(state_); }
  // Receivers parked waiting for a change now: lets a test wait until they wait.
  std::size_t waiting_receivers() const {
    std::lock_guard lock(state_->mutex);
    return state_->waiters.size();
  }

private:
  std::shared_ptr<detail::WatchState<T>> state_;
};

}  // namespace kestrune::net
