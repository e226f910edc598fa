/*
 * Keeps the times as runs sorted both by first index and by time, so either can be found by binary
 * search; this needs times that never fall.
 */
#include "send_times.hpp"

#include <algorithm>
#include <cassert>
#include <iterator>

namespace kestrune::e2e {

void SendTimes::push_back(std::int64_t time_ms) {
  if (runs_.empty() || runs_.back().time_ms != time_ms) {
    runs_.push_back({size_, time_ms});
  }
  ++size_;
}

std::int64_t SendTimes::at(std::int64_t index) const {
  assert(index >= 0 && index < size_);
  // With runs starting at 0 and 3, index 2 finds the run at 3, and the one before it holds the
  // trade.
  const auto after = std::ranges::upper_bound(runs_, index, {}, &Run::first);
  return std::prev(after)->time_ms;
}

std::int64_t SendTimes::first_at_or_after(std::int64_t time_ms) const {
  const auto run = std::ranges::lower_bound(runs_, time_ms, {}, &Run::time_ms);
  return run == runs_.end() ? size_ : run->first;
}

}  // namespace kestrune::e2e
