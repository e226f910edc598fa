#include "types/price_rows.hpp"

#include <cmath>

#include "types/checked_math.hpp"

namespace kestrune::types {

std::int64_t tick_row(double px, double tick) { return saturating_cast<std::int64_t>(std::round(px / tick)); }

std::int64_t grouped_row(std::int64_t tick_row, std::int64_t group) {
  return group < 2 ? tick_row : floor_div(tick_row, group);
}

}  // namespace kestrune::types
