#include "types/gap_median.hpp"

#include <algorithm>

namespace kestrune::types {
namespace {

constexpr std::size_t fewest_gaps = 5;  // fewer say nothing about the stream's rhythm

}  // namespace

std::optional<std::int64_t> gap_median(std::vector<std::int64_t> gaps) {
  if (gaps.size() < fewest_gaps) {
    return std::nullopt;
  }
  const auto middle = gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2);
  std::nth_element(gaps.begin(), middle, gaps.end());
  return *middle;
}

}  // namespace kestrune::types
