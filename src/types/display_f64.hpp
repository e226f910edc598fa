// Numbers as user-facing messages print them: the shortest digits that read back as the same double, written
// positionally (no exponent) and without a ".0" on whole values: 100, 0.5, 0.0000001.
#pragma once

#include <string>

namespace kestrune::types {

// NaN is "NaN", the infinities "inf" and "-inf".
std::string display_f64(double value);

}  // namespace kestrune::types
