// The detector's rolling median of row totals over its last bars. Each bar's totals are kept sorted, and the
// median is found by walking outwards from the previous median across those lists, since a window of a hundred
// bars of two hundred rows is too large to select from afresh on every bar.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

namespace kestrune::aggregate {

class CellWindow {
 public:
  // Appends one bar's totals (any order), drops the oldest bars beyond capacity and recomputes the median.
  void push(std::vector<double> totals, std::uint64_t capacity);
  // Middle value in IEEE total order, the mean of the two middle values for an even count, 0 when empty.
  double median() const { return median_; }

 private:
  double select(std::size_t rank) const;

  std::deque<std::vector<double>> bars_;
  std::size_t count_ = 0;
  double median_ = 0;
};

}  // namespace kestrune::aggregate
