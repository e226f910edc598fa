#include "aggregate/dedup_window.hpp"

namespace kestrune::aggregate {

DedupWindow::DedupWindow() : set_(dedup_window_keys + 1) { ring_.reserve(dedup_window_keys); }

bool DedupWindow::remember(std::uint64_t key) {
  if (!set_.insert(key).second) {
    return false;
  }
  if (ring_.size() < dedup_window_keys) {
    ring_.push_back(key);
    return true;
  }
  set_.erase(ring_[oldest_]);
  ring_[oldest_] = key;
  oldest_ = (oldest_ + 1) % dedup_window_keys;
  return true;
}

}  // namespace kestrune::aggregate
