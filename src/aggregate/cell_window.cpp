#include "aggregate/cell_window.hpp"

#include <algorithm>
#include <utility>

#include "types/total_order.hpp"

namespace kestrune::aggregate {
namespace {

constexpr types::TotalLess total_less;

struct Cursor {
  double value;
  std::size_t bar;
};

}  // namespace

void CellWindow::push(std::vector<double> totals, std::uint64_t capacity) {
  std::ranges::sort(totals, total_less);
  count_ += totals.size();
  bars_.push_back(std::move(totals));
  while (bars_.size() > std::max<std::uint64_t>(capacity, 1)) {
    count_ -= bars_.front().size();
    bars_.pop_front();
  }
  if (count_ == 0) {
    median_ = 0;
    return;
  }
  const double low = select((count_ - 1) / 2);
  median_ = count_ % 2 == 1 ? low : (low + select(count_ / 2)) / 2;
}

// The value of the given rank (0 = smallest): counts the values below the previous median, then steps one value
// at a time up or down from there, always taking the nearest value across all bars.
double CellWindow::select(std::size_t rank) const {
  const double pivot = median_;
  std::vector<std::size_t> below(bars_.size());
  std::size_t rank_of_pivot = 0;
  for (std::size_t bar = 0; bar < bars_.size(); ++bar) {
    const auto& totals = bars_[bar];
    below[bar] = static_cast<std::size_t>(std::ranges::lower_bound(totals, pivot, total_less) - totals.begin());
    rank_of_pivot += below[bar];
  }
  std::vector<Cursor> heap;
  heap.reserve(bars_.size());
  if (rank >= rank_of_pivot) {
    // Upwards: a min-heap of the first value at or above the pivot in each bar.
    auto after = [](const Cursor& a, const Cursor& b) { return total_less(b.value, a.value); };
    for (std::size_t bar = 0; bar < bars_.size(); ++bar) {
      if (below[bar] < bars_[bar].size()) {
        heap.push_back({bars_[bar][below[bar]], bar});
      }
    }
    std::ranges::make_heap(heap, after);
    for (std::size_t current = rank_of_pivot;; ++current) {
      std::ranges::pop_heap(heap, after);
      const Cursor next = heap.back();
      if (current == rank) {
        return next.value;
      }
      const std::size_t position = ++below[next.bar];
      if (position < bars_[next.bar].size()) {
        heap.back() = {bars_[next.bar][position], next.bar};
        std::ranges::push_heap(heap, after);
      } else {
        heap.pop_back();
      }
    }
  }
  // Downwards: a max-heap of the last value below the pivot in each bar.
  auto before = [](const Cursor& a, const Cursor& b) { return total_less(a.value, b.value); };
  for (std::size_t bar = 0; bar < bars_.size(); ++bar) {
    if (below[bar] > 0) {
      heap.push_back({bars_[bar][below[bar] - 1], bar});
    }
  }
  std::ranges::make_heap(heap, before);
  for (std::size_t current = rank_of_pivot - 1;; --current) {
    std::ranges::pop_heap(heap, before);
    const Cursor next = heap.back();
    if (current == rank) {
      return next.value;
    }
    const std::size_t position = --below[next.bar];
    if (position > 0) {
      heap.back() = {bars_[next.bar][position - 1], next.bar};
      std::ranges::push_heap(heap, before);
    } else {
      heap.pop_back();
    }
  }
}

}  // namespace kestrune::aggregate
