// IEEE total order of doubles as a comparator: NaNs and signed zeros get fixed places, so sorts and selections
// over measured values stay well defined. A function object, so that sorts inline it.
#pragma once

#include <compare>

namespace kestrune::types {

struct TotalLess {
  bool operator()(double a, double b) const { return std::strong_order(a, b) < 0; }
};

}  // namespace kestrune::types
