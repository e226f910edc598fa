// Integer arithmetic that cannot overflow or divide by zero: signed overflow is undefined behaviour in C++,
// and market arithmetic expects results to stick at the limits instead.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>

namespace kestrune::types {

constexpr std::int64_t sat_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return sum;
}

constexpr std::int64_t sat_sub(std::int64_t a, std::int64_t b) {
  std::int64_t difference = 0;
  if (__builtin_sub_overflow(a, b, &difference)) {
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return difference;
}

constexpr std::int64_t sat_mul(std::int64_t a, std::int64_t b) {
  std::int64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) {
    return (a < 0) != (b < 0) ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  }
  return product;
}

// Quotient rounded toward negative infinity (-7 / 2 is -4). Division by zero gives 0; min / -1 saturates to max.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  if (b == 0) {
    return 0;
  }
  if (b == -1) {
    return a == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max() : -a;
  }
  const std::int64_t quotient = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? quotient - 1 : quotient;
}

// Remainder in [0, |b|) (-7 mod 2 is 1, also for b = -2). Division by zero gives 0.
constexpr std::int64_t euclid_rem(std::int64_t a, std::int64_t b) {
  if (b == 0 || b == -1) {
    return 0;
  }
  const std::int64_t remainder = a % b;
  if (remainder >= 0) {
    return remainder;
  }
  // |remainder| < |b|, so this stays in range even for b = min.
  return b > 0 ? remainder + b : remainder - b;
}

// Truncates toward zero and sticks at the limits of To; NaN gives 0.
template <std::integral To>
constexpr To saturating_cast(double value) {
  using limits = std::numeric_limits<To>;
  if (value != value) {  // NaN; std::isnan is not constexpr on this compiler
    return 0;
  }
  // For 64-bit types the double of max rounds up to 2^63 or 2^64, one past the range, hence >=.
  if (value >= static_cast<double>(limits::max())) {
    return limits::max();
  }
  if (value <= static_cast<double>(limits::min())) {
    return limits::min();
  }
  return static_cast<To>(value);
}

}  // namespace kestrune::types
