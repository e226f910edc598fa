/*
 * Finds how many decimals a step needs by scaling it by ten until it is whole within a tolerance.
 */
#include "types/step_decimals.hpp"

#include <algorithm>
#include <cmath>

namespace kestrune::types {
namespace {

constexpr std::uint32_t most_decimals = 12;
// Absolute below 1, relative above: 0.07 * 10 * 10 misses 7 by a rounding error only.
constexpr double tolerance = 1e-9;

}  // namespace

std::uint32_t step_decimals(double step) {
  if (std::isnan(step)) {
    return 0;
  }
  double scaled = step;
  for (std::uint32_t decimals = 0; decimals < most_decimals; ++decimals) {
    // 0.25 passes at 25, giving 2. An infinite step yields NaN here, fails each test and ends at
    // 12.
    if (std::abs(scaled - std::round(scaled)) <= tolerance * std::max(scaled, 1.0)) {
      return decimals;
    }
    scaled *= 10.0;
  }
  return most_decimals;
}

double decimal_step(std::int64_t decimals) {
  return std::pow(10.0, -static_cast<double>(decimals));
}

}  // namespace kestrune::types
