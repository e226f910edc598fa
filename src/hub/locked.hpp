// A value with the mutex that guards it: every hub table has its own, held for one short synchronous
// section and never across a wait.
#pragma once

#include <mutex>
#include <utility>

namespace kestrune::hub {

template <typename T>
class Locked {
public:
  Locked() = default;
  explicit Locked(T value) : value_(std::move(value)) {}

  // Runs fn(value) under the lock and answers what it answers.
  template <typename Fn>
  decltype(auto) with(Fn&& fn) {
    std::lock_guard lock(mutex_);
    return std::forward<Fn>(fn)(value_);
  }
  template <typename Fn>
  decltype(auto) with(Fn&& fn) const {
    std::lock_guard lock(mutex_);
    return std::forward<Fn>(fn)(value_);
  }

  T copy() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace kestrune::hub
