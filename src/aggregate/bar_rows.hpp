// A signal bar's rows: (row, (sell, buy)) ascending by row in one flat array, looked up by position where the
// rows run without a hole (as a bar's rows mostly do) and by binary search elsewhere.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "types/checked_math.hpp"

namespace kestrune::aggregate {

class BarRows {
 public:
  using value_type = std::pair<std::int64_t, std::pair<double, double>>;  // row, (sell, buy)
  using const_iterator = std::vector<value_type>::const_iterator;

  BarRows() = default;
  // Any order; of two entries for one row the first is kept.
  BarRows(std::initializer_list<value_type> rows) { insert(rows.begin(), rows.end()); }

  // Rows not held yet are added; a row already held keeps its volumes.
  template <class It>
  void insert(It first, It last) {
    rows_.insert(rows_.end(), first, last);
    std::ranges::stable_sort(rows_, {}, &value_type::first);
    const auto [gone, end] = std::ranges::unique(rows_, {}, &value_type::first);
    rows_.erase(gone, end);
  }

  // Appends a row above every row held.
  void push_back(std::int64_t row, double sell, double buy) { rows_.push_back({row, {sell, buy}}); }
  void clear() { rows_.clear(); }
  void reserve(std::size_t count) { rows_.reserve(count); }

  const_iterator begin() const { return rows_.begin(); }
  const_iterator end() const { return rows_.end(); }
  auto rbegin() const { return rows_.rbegin(); }
  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  const value_type& operator[](std::size_t index) const { return rows_[index]; }

  // The first row at or above `row`.
  const_iterator lower_bound(std::int64_t row) const {
    if (dense()) {
      const std::int64_t offset = std::clamp<std::int64_t>(types::sat_sub(row, rows_.front().first), 0,
                                                           static_cast<std::int64_t>(rows_.size()));
      return rows_.begin() + offset;
    }
    return std::ranges::lower_bound(rows_, row, {}, &value_type::first);
  }
  const_iterator find(std::int64_t row) const {
    const auto found = lower_bound(row);
    return found != rows_.end() && found->first == row ? found : rows_.end();
  }
  double sell_at(std::int64_t row) const {
    const auto found = find(row);
    return found == rows_.end() ? 0 : found->second.first;
  }
  double buy_at(std::int64_t row) const {
    const auto found = find(row);
    return found == rows_.end() ? 0 : found->second.second;
  }

  bool operator==(const BarRows&) const = default;

 private:
  // Rows are distinct and ascending, so they run without a hole exactly when the span equals the count.
  bool dense() const {
    return !rows_.empty() &&
           static_cast<std::uint64_t>(rows_.back().first) - static_cast<std::uint64_t>(rows_.front().first) + 1 ==
               rows_.size();
  }

  std::vector<value_type> rows_;
};

}  // namespace kestrune::aggregate
