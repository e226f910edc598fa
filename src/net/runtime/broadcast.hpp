// Broadcast channel: every receiver sees every value sent after it subscribed, through its own
// cursor into a ring of at most `capacity` values. A receiver that falls further behind than the
// ring gets one lag notice with the number of values it missed, then goes on with the oldest kept.
// A value is let go once every receiver has taken it (the last one is handed it, not a copy), so the
// ring holds only what some receiver still has to read, not the last `capacity` values sent.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "net/runtime/wait_queue.hpp"

namespace kestrune::net {

struct Lagged {
  std::uint64_t skipped = 0;
  bool operator==(const Lagged&) const = default;
};
struct Closed {
  bool operator==(const Closed&) const = default;
};

// What a receiver gets: a value, a lag notice, or the end (every sender gone, all values seen).
template <typename T>
using BroadcastEvent = std::variant<T, Lagged, Closed>;

namespace detail {

template <typename T>
struct BroadcastState {
  explicit BroadcastState(std::size_t capacity) : capacity(capacity) {}

  struct Slot {
    T value;
    std::size_t unread;  // receivers that have yet to take it
  };

  // Under `mutex`: whether the receiver at `cursor` has something to take.
  bool ready(std::uint64_t cursor) const { return cursor < end_seq || senders == 0; }

  // Under `mutex`; none when the receiver at `cursor` has to wait. Every receiver takes the values in order,
  // so the values no receiver still has to read are always the front of the ring.
  std::optional<BroadcastEvent<T>> take(std::uint64_t& cursor) {
    if (cursor < first_seq) {
      std::uint64_t skipped = first_seq - cursor;
      cursor = first_seq;
      return BroadcastEvent<T>(Lagged{skipped});
    }
    if (cursor < end_seq) {
      Slot& slot = ring[cursor++ - first_seq];
      if (--slot.unread > 0) {
        return BroadcastEvent<T>(std::in_place_index<0>, slot.value);
      }
      BroadcastEvent<T> event(std::in_place_index<0>, std::move(slot.value));
      drop_read();
      return event;
    }
    if (senders == 0) {
      return BroadcastEvent<T>(Closed{});
    }
    return std::nullopt;
  }

  // Under `mutex`: a receiver at `cursor` goes away without reading the rest.
  void leave(std::uint64_t cursor) {
    --receivers;
    for (std::uint64_t seq = std::max(cursor, first_seq); seq < end_seq; ++seq) {
      --ring[seq - first_seq].unread;
    }
    drop_read();
  }

  void drop_read() {
    while (!ring.empty() && ring.front().unread == 0) {
      ring.pop_front();
      ++first_seq;
    }
  }

  WakeMutex mutex;
  WaitQueue waiters{mutex};
  std::deque<Slot> ring;
  const std::size_t capacity;
  std::uint64_t first_seq = 0;  // sequence number of ring.front()
  std::uint64_t end_seq = 0;    // sequence number the next value gets
  std::size_t senders = 1;
  std::size_t receivers = 0;
};

template <typename T>
boost::asio::awaitable<BroadcastEvent<T>> broadcast_receive(std::shared_ptr<BroadcastState<T>> state,
                                                           std::uint64_t* cursor) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    if (auto event = state->take(*cursor)) {
      co_return std::move(*event);
    }
    co_await park_until_woken(state->waiters, std::move(lock));
    lock = std::unique_lock(state->mutex);
  }
}

}  // namespace detail

template <typename T>
class BroadcastReceiver {
public:
  explicit BroadcastReceiver(std::shared_ptr<detail::BroadcastState<T>> state) : state_(std::move(state)) {
    std::lock_guard lock(state_->mutex);
    cursor_ = state_->end_seq;
    ++state_->receivers;
  }
  BroadcastReceiver(BroadcastReceiver&& other) noexcept
      : state_(std::move(other.state_)), cursor_(other.cursor_) {}
  BroadcastReceiver& operator=(BroadcastReceiver&&) = delete;
  ~BroadcastReceiver() {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      state_->leave(cursor_);
    }
  }

  // The next event for this receiver. Cancel-safe. The receiver must outlive the wait.
  boost::asio::awaitable<BroadcastEvent<T>> recv() { return detail::broadcast_receive(state_, &cursor_); }
  std::optional<BroadcastEvent<T>> try_recv() {
    std::lock_guard lock(state_->mutex);
    return state_->take(cursor_);
  }

  const std::shared_ptr<detail::BroadcastState<T>>& state() const { return state_; }
  std::uint64_t& cursor() { return cursor_; }

private:
  std::shared_ptr<detail::BroadcastState<T>> state_;
  std::uint64_t cursor_ = 0;
};

template <typename T>
class BroadcastSender {
public:
  explicit BroadcastSender(std::size_t capacity) : state_(std::make_shared<detail::BroadcastState<T>>(capacity)) {
    assert(capacity > 0);
  }
  BroadcastSender(const BroadcastSender& other) : state_(other.state_) {
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  BroadcastSender(BroadcastSender&& other) noexcept : state_(std::move(other.state_)) {}
  BroadcastSender& operator=(BroadcastSender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~BroadcastSender() {
    if (!state_) {
      return;
    }
    std::lock_guard lock(state_->mutex);
    if (--state_->senders == 0) {
      state_->waiters.wake_all();
    }
  }

  // Hands `value` to every current receiver; returns how many there are (0: the value is dropped).
  std::size_t send(T value) const {
    std::lock_guard lock(state_->mutex);
    if (state_->receivers == 0) {
      return 0;
    }
    state_->ring.push_back({std::move(value), state_->receivers});
    ++state_->end_seq;
    if (state_->ring.size() > state_->capacity) {
      state_->ring.pop_front();
      ++state_->first_seq;
    }
    state_->waiters.wake_all();
    return state_->receivers;
  }

  // A receiver that sees the values sent from now on.
  BroadcastReceiver<T> subscribe() const { return BroadcastReceiver<T>(state_); }

  // The values some receiver has yet to take.
  std::size_t held() const {
    std::lock_guard lock(state_->mutex);
    return state_->ring.size();
  }

private:
  std::shared_ptr<detail::BroadcastState<T>> state_;
};

}  // namespace kestrune::net
