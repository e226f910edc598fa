#include "types/display_f64.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace kestrune::types {

std::string display_f64(double value) {
  if (std::isnan(value)) {
    return "NaN";
  }
  if (std::isinf(value)) {
    return value > 0 ? "inf" : "-inf";
  }
  // Fixed notation without a precision is the shortest round trip; the largest double needs 309 digits.
  std::array<char, 400> text{};
  const auto written = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  return std::string(text.data(), written.ptr);
}

}  // namespace kestrune::types
