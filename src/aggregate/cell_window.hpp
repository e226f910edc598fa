// The detector's rolling median of row totals over its last bars. Only a band of values around the median is kept
// sorted; the values below and above it are merely counted. A bar's totals go into the band or a count, the oldest
// bar's leave the same way, and the median is read off the band; only when it drifts out of the band is the band
// chosen again from the whole window.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace kestrune::aggregate {

// IEEE total order of doubles as unsigned integers: NaNs and signed zeros get their fixed places.
std::uint64_t total_order_key(double value);
double from_total_order_key(std::uint64_t key);

class CellWindow {
 public:
  // Appends one bar's totals (any order), drops the oldest bars beyond capacity and recomputes the median.
  void push(std::span<const double> totals, std::uint64_t capacity);
  // Middle value in IEEE total order, the mean of the two middle values for an even count, 0 when empty.
  double median() const { return median_; }

 private:
  void add(std::span<const std::uint64_t> keys);
  void remove(std::span<const std::uint64_t> keys);
  void sort_out(std::span<const std::uint64_t> keys, bool adding);
  // Merges the sorted keys into the band, or takes them out of it.
  void merge_in(std::vector<std::uint64_t>& keys);
  void merge_out(std::vector<std::uint64_t>& keys);
  void choose_band();
  std::uint64_t rank(std::size_t index) const;  // the value at this rank, from the band

  std::deque<std::vector<std::uint64_t>> bars_;  // each bar's totals as keys
  std::vector<std::vector<std::uint64_t>> spare_;  // lists of dropped bars, reused
  std::size_t count_ = 0;
  // The band: every value v with band_lo_ <= v <= band_hi_, sorted; below_ and above_ count the others.
  bool banded_ = false;
  std::uint64_t band_lo_ = 0;
  std::uint64_t band_hi_ = 0;
  std::vector<std::uint64_t> band_;
  std::size_t below_ = 0;
  std::size_t above_ = 0;
  std::vector<std::uint64_t> moving_;  // scratch: keys entering or leaving the band
  std::vector<std::uint64_t> merged_;  // scratch: the band being rewritten
  double median_ = 0;
};

// The last values of a window kept sorted, for a quantile read off by rank.
class SortedWindow {
 public:
  void push(double value, std::uint64_t capacity);
  // Ascending in IEEE total order.
  std::span<const double> sorted() const { return sorted_; }
  bool empty() const { return sorted_.empty(); }

 private:
  std::deque<double> order_;  // oldest first
  std::vector<double> sorted_;
};

}  // namespace kestrune::aggregate
