#include "aggregate/dedup_window.hpp"

#include <algorithm>
#include <bit>

namespace kestrune::aggregate {

namespace {

constexpr std::size_t ring_ahead = 64;  // eight cache lines

}  // namespace

DedupWindow::DedupWindow() : bits_(id_span / 64) { ring_.reserve(dedup_window_keys); }

// Keys (top_, top] take the bits of the keys id_span below them: those still held move to the set. Inline, as
// nearly every key of a source raises the top by one.
inline void DedupWindow::raise_top(std::uint64_t top) {
  for (std::uint64_t key = top_ + 1; key != top + 1;) {
    const std::uint64_t bit = key % 64;
    const std::uint64_t run = std::min<std::uint64_t>(64 - bit, top + 1 - key);
    const std::uint64_t mask = (~std::uint64_t{0} >> (64 - run)) << bit;
    std::uint64_t& word = bits_[(key % id_span) / 64];
    if ((word & mask) != 0) {
      spill(word & mask, key - bit - id_span);
      word &= ~mask;
    }
    key += run;
  }
  top_ = top;
}

void DedupWindow::spill(std::uint64_t held, std::uint64_t first_key) {
  for (; held != 0; held &= held - 1) {
    set_.insert(first_key + static_cast<std::uint64_t>(std::countr_zero(held)));
    --in_bits_;
  }
}

// A key in the bitmap's range may still be in the set, from before the range reached it.
inline void DedupWindow::forget(std::uint64_t key) {
  std::uint64_t& word = bits_[(key % id_span) / 64];
  const std::uint64_t bit = std::uint64_t{1} << (key % 64);
  if (in_bits(key) && (word & bit) != 0) {
    word &= ~bit;
    --in_bits_;
  } else {
    set_.erase(key);
  }
}

bool DedupWindow::remember(std::uint64_t key) {
  if (!in_bits(key)) {
    if (in_bits_ == 0) {
      top_ = key;  // an empty bitmap may start anywhere: at the first key, or after the ids jumped
    } else if (key - top_ < id_span) {
      raise_top(key);
    }
  }
  if (in_bits(key)) {
    std::uint64_t& word = bits_[(key % id_span) / 64];
    const std::uint64_t bit = std::uint64_t{1} << (key % 64);
    // The set holds keys the range reached after they came: after a jump, or past the bitmap's reach.
    if ((word & bit) != 0 || (set_.size() != 0 && set_.find(key) != nullptr)) {
      return false;
    }
    word |= bit;
    ++in_bits_;
  } else if (!set_.insert(key).second) {
    return false;
  }
  if (ring_.size() < dedup_window_keys) {
    ring_.push_back(key);
    return true;
  }
  // Sixteen sources walk sixteen rings, more streams than the hardware prefetcher follows.
  if (oldest_ + ring_ahead < dedup_window_keys) {
    __builtin_prefetch(&ring_[oldest_ + ring_ahead], 1);
  }
  forget(ring_[oldest_]);
  ring_[oldest_] = key;
  oldest_ = oldest_ + 1 == dedup_window_keys ? 0 : oldest_ + 1;
  return true;
}

}  // namespace kestrune::aggregate
