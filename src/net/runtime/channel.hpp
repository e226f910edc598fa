// Multi-producer, single-consumer channels. A bounded channel makes a sender wait while it is full
// (back-pressure); an unbounded one never makes it wait. A bounded channel's room is counted in item
// weights (ItemWeight): one per item, one per element of a list, so a channel of batches is bounded by
// what they hold. The channel closes when the receiver closes
// it or goes away (sends fail from then on) or when the last sender goes away (the receiver drains
// what is buffered, then sees the end).
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "net/ring_queue.hpp"
#include "net/runtime/wait_queue.hpp"

namespace kestrune::net {

enum class SendStatus { sent, full, closed };

// How much of a bounded channel's room one item takes; specialise it for an item type that carries a list.
template <typename T>
struct ItemWeight {
  static std::size_t of(const T&) { return 1; }
};

template <typename U, typename A>
struct ItemWeight<std::vector<U, A>> {
  static std::size_t of(const std::vector<U, A>& list) { return std::max<std::size_t>(1, list.size()); }
};

namespace detail {

template <typename T>
struct ChannelState {
  explicit ChannelState(std::size_t capacity) : capacity(capacity) {}

  bool bounded() const { return capacity != 0; }
  // An item is taken while any room is left, so one heavier than what is left (or than the whole
  // capacity) still goes in and the load stays below capacity plus one item.
  bool has_room() const { return !bounded() || load < capacity; }
  bool send_closed() const { return !open_to_senders; }
  bool ended() const { return items.empty() && (senders_alive == 0 || !open_to_senders); }

  // Under `mutex`.
  SendStatus try_push(T& value) {
    if (send_closed()) {
      return SendStatus::closed;
    }
    if (!has_room()) {
      return SendStatus::full;
    }
    load += ItemWeight<T>::of(value);
    items.push_back(std::move(value));
    receivers.wake_one();
    // A sender woken for one free slot may find more; pass the wake on instead of leaving it idle.
    if (has_room()) {
      senders.wake_one();
    }
    return SendStatus::sent;
  }

  std::optional<T> try_pop() {
    if (items.empty()) {
      return std::nullopt;
    }
    std::optional<T> value(std::move(items.front()));
    items.pop_front();
    load -= ItemWeight<T>::of(*value);
    senders.wake_one();
    return value;
  }

  void close_for_senders() {
    open_to_senders = false;
    senders.wake_all();
    receivers.wake_all();
  }

  WakeMutex mutex;
  WaitQueue receivers{mutex};
  WaitQueue senders{mutex};
  RingQueue<T> items;  // keeps its places: a steady flow of items does not allocate
  std::size_t load = 0;        // the weights of `items`
  const std::size_t capacity;  // 0: unbounded
  std::size_t senders_alive = 1;
  bool open_to_senders = true;
};

template <typename T>
boost::asio::awaitable<bool> send_value(std::shared_ptr<ChannelState<T>> state, T value) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    switch (state->try_push(value)) {
      case SendStatus::sent:
        co_return true;
      case SendStatus::closed:
        co_return false;
      case SendStatus::full:
        break;
    }
    co_await park_until_woken(state->senders, std::move(lock));
    lock = std::unique_lock(state->mutex);
  }
}

template <typename T>
boost::asio::awaitable<std::optional<T>> receive_value(std::shared_ptr<ChannelState<T>> state) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    if (auto value = state->try_pop()) {
      co_return value;
    }
    if (state->ended()) {
      co_return std::nullopt;
    }
    co_await park_until_woken(state->receivers, std::move(lock));
    lock = std::unique_lock(state->mutex);
  }
}

// The sending side's reference count: the last copy to go closes the channel for its receiver.
template <typename T>
class SenderBase {
public:
  SenderBase(const SenderBase& other) : state_(other.state_) { add(); }
  SenderBase(SenderBase&& other) noexcept : state_(std::move(other.state_)) {}
  SenderBase& operator=(SenderBase other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~SenderBase() {
    if (!state_) {
      return;
    }
    std::lock_guard lock(state_->mutex);
    if (--state_->senders_alive == 0) {
      state_->receivers.wake_all();
    }
  }

  // Sends without waiting; moves from `value` only when it was sent.
  SendStatus try_send(T&& value) const {
    std::lock_guard lock(state_->mutex);
    return state_->try_push(value);
  }
  // True once the receiver closed the channel or went away.
  bool is_closed() const {
    std::lock_guard lock(state_->mutex);
    return state_->send_closed();
  }
  // Receivers parked on the channel now (a select's branch included): lets a test wait until one waits.
  std::size_t waiting_receivers() const {
    std::lock_guard lock(state_->mutex);
    return state_->receivers.size();
  }

protected:
  explicit SenderBase(std::shared_ptr<ChannelState<T>> state) : state_(std::move(state)) {}
  std::shared_ptr<ChannelState<T>> state_;

private:
  void add() {
    std::lock_guard lock(state_->mutex);
    ++state_->senders_alive;
  }
};

}  // namespace detail

template <typename T>
class Receiver {
public:
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    Receiver old(std::move(*this));
    state_ = std::move(other.state_);
    return *this;
  }
  ~Receiver() { close(); }

  // The next item; none once the channel is closed and drained. Cancel-safe: an aborted wait takes nothing.
  boost::asio::awaitable<std::optional<T>> recv() const { return detail::receive_value(state_); }
  std::optional<T> try_recv() const {
    std::lock_guard lock(state_->mutex);
    return state_->try_pop();
  }
  // Stops further sends; what is buffered can still be received.
  void close() const {
    if (!state_) {
      return;
    }
    std::lock_guard lock(state_->mutex);
    state_->close_for_senders();
  }
  // True when recv would answer none: closed (or every sender gone) and nothing buffered.
  bool is_ended() const {
    std::lock_guard lock(state_->mutex);
    return state_->ended();
  }
  std::size_t size() const {
    std::lock_guard lock(state_->mutex);
    return state_->items.size();
  }
  // Senders parked on a full channel now: lets a test wait until one waits.
  std::size_t waiting_senders() const {
    std::lock_guard lock(state_->mutex);
    return state_->senders.size();
  }

  const std::shared_ptr<detail::ChannelState<T>>& state() const { return state_; }

private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class Sender : public detail::SenderBase<T> {
public:
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : detail::SenderBase<T>(std::move(state)) {}
  // Waits while the channel is full; false when it is closed (the value is dropped).
  boost::asio::awaitable<bool> send(T value) const { return detail::send_value(this->state_, std::move(value)); }
};

template <typename T>
class UnboundedSender : public detail::SenderBase<T> {
public:
  explicit UnboundedSender(std::shared_ptr<detail::ChannelState<T>> state)
      : detail::SenderBase<T>(std::move(state)) {}
  // Never waits; false when the channel is closed (the value is dropped).
  bool send(T value) const { return this->try_send(std::move(value)) == SendStatus::sent; }
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> channel(std::size_t capacity) {
  assert(capacity > 0);
  auto state = std::make_shared<detail::ChannelState<T>>(capacity);
  return {Sender<T>(state), Receiver<T>(state)};
}

template <typename T>
std::pair<UnboundedSender<T>, Receiver<T>> unbounded_channel() {
  auto state = std::make_shared<detail::ChannelState<T>>(0);
  return {UnboundedSender<T>(state), Receiver<T>(state)};
}

}  // namespace kestrune::net
