/*
 * Finds a price's row: 10.26 at tick 0.1 is 102.6 ticks, row 103.
 */
#include "types/price_rows.hpp"

#include <cmath>

#include "types/checked_math.hpp"

namespace kestrune::types {

std::int64_t tick_row(double px, double tick) { return saturating_cast<std::int64_t>(std::round(px / tick)); }

}  // namespace kestrune::types
