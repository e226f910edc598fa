// Number of decimals a price or quantity step needs when shown.
#pragma once

#include <cstdint>

namespace kestrune::types {

// Smallest k in 0..11 for which step * 10^k (one multiplication per k) lies within 1e-9 * max(x, 1) of its
// nearest integer; 12 when none does. 0.01 gives 2, 0.07 gives 2, 1/3 gives 9; NaN gives 0.
std::uint32_t step_decimals(double step);

// The step of a count of decimals, as venues give precisions: 10 to the power of minus `decimals` (2 gives
// 0.01, 0 gives 1); counts past a double's range give 0 or infinity.
double decimal_step(std::int64_t decimals);

}  // namespace kestrune::types
