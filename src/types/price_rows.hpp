// Prices as whole ticks: the row of a price at a tick size, and the row of a group of ticks, as the footprint
// cells and the order book key their levels.
#pragma once

#include <cstdint>

#include "types/checked_math.hpp"

namespace kestrune::types {

// Nearest whole number of ticks, halves away from zero, saturated; NaN gives 0.
std::int64_t tick_row(double px, double tick);

// Row of `group` ticks holding tick_row, rounded toward minus infinity; a group below 2 is one tick. Inline: the
// footprint's readers call it once per cell.
constexpr std::int64_t grouped_row(std::int64_t tick_row, std::int64_t group) {
  return group < 2 ? tick_row : floor_div(tick_row, group);
}

}  // namespace kestrune::types
