/*
 * Takes the median of a list without changing the caller's values.
 */
#include "bt/review/median.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kestrune::bt {

std::optional<double> median(std::span<const double> values) {
  std::vector<double> sorted;
  sorted.reserve(values.size());
  std::ranges::copy_if(values, std::back_inserter(sorted), [](double v) { return !std::isnan(v); });
  if (sorted.empty()) {
    return std::nullopt;
  }
  std::ranges::stable_sort(sorted);
  // Four values 1, 2, 3, 10 give middle 2, so the result is (2 + 3) / 2 = 2.5.
  const std::size_t middle = sorted.size() / 2;
  return sorted.size() % 2 == 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

}  // namespace kestrune::bt
