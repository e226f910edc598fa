// Internal to net/: a first-in first-out queue that keeps its memory. std::deque frees and allocates a block
// every few elements as a queue of steady length moves through it; this one grows to the longest it has been
// and then only reuses its places. It has what Asio's channels ask of their buffer.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace kestrune::net {

template <typename Element>
class RingQueue {
public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  template <typename Value>
  void push_back(Value&& value) {
    if (size_ == places_.size()) {
      grow();
    }
    places_[(head_ + size_) % places_.size()].emplace(std::forward<Value>(value));
    ++size_;
  }

  Element& front() { return *places_[head_]; }

  void pop_front() {
    places_[head_].reset();
    head_ = (head_ + 1) % places_.size();
    --size_;
  }

  void clear() {
    while (!empty()) {
      pop_front();
    }
  }

private:
  void grow() {
    std::vector<std::optional<Element>> larger(places_.empty() ? 8 : 2 * places_.size());
    for (std::size_t index = 0; index < size_; ++index) {
      larger[index].emplace(std::move(*places_[(head_ + index) % places_.size()]));
    }
    places_ = std::move(larger);
    head_ = 0;
  }

  std::vector<std::optional<Element>> places_;
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

}  // namespace kestrune::net
