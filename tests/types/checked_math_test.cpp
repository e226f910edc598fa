#include "types/checked_math.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace kestrune::types {
namespace {

constexpr auto max = std::numeric_limits<std::int64_t>::max();
constexpr auto min = std::numeric_limits<std::int64_t>::min();

struct BinaryCase {
  std::int64_t a;
  std::int64_t b;
  std::int64_t want;
};

TEST(SaturatingArithmetic, Table) {
  const BinaryCase adds[] = {{1, 2, 3}, {max, 1, max}, {min, -1, min}, {max, min, -1}, {-5, 5, 0}};
  for (const auto& c : adds) {
    EXPECT_EQ(sat_add(c.a, c.b), c.want) << c.a << " + " << c.b;
  }
  const BinaryCase subs[] = {{1, 2, -1}, {min, 1, min}, {max, -1, max}, {0, min, max}, {-1, min, max}};
  for (const auto& c : subs) {
    EXPECT_EQ(sat_sub(c.a, c.b), c.want) << c.a << " - " << c.b;
  }
  const BinaryCase muls[] = {{3, -4, -12}, {max, 2, max}, {max, -2, min}, {min, -1, max}, {min, 1, min},
                             {min, 0, 0},  {86400000, 106751991167, 9223372036828800000}};
  for (const auto& c : muls) {
    EXPECT_EQ(sat_mul(c.a, c.b), c.want) << c.a << " * " << c.b;
  }
}

TEST(FloorDivision, Table) {
  const BinaryCase divs[] = {
      {7, 2, 3},  {-7, 2, -4}, {7, -2, -4}, {-7, -2, 3}, {-6, 2, -3}, {0, 5, 0},
      {5, 0, 0},                // division by zero gives 0
      {min, -1, max},           // the one quotient that does not fit
      {min, 1, min},  {max, -1, -max}, {min, 2, min / 2}, {-1, 60000, -1},
  };
  for (const auto& c : divs) {
    EXPECT_EQ(floor_div(c.a, c.b), c.want) << c.a << " div " << c.b;
  }
  const BinaryCase rems[] = {
      {7, 2, 1},   {-7, 2, 1},   {7, -2, 1},   {-7, -2, 1},  {-6, 3, 0}, {5, 0, 0},
      {min, -1, 0}, {min, max, max - 1}, {-1, min, max}, {min, min, 0}, {-1, 60000, 59999},
  };
  for (const auto& c : rems) {
    EXPECT_EQ(euclid_rem(c.a, c.b), c.want) << c.a << " rem " << c.b;
  }
  // Floor division and its remainder agree for positive divisors: a == q * b + r.
  for (std::int64_t a = -20; a <= 20; ++a) {
    for (std::int64_t b = 1; b <= 7; ++b) {
      EXPECT_EQ(floor_div(a, b) * b + euclid_rem(a, b), a);
    }
  }
}

TEST(SaturatingCast, Table) {
  struct Case {
    double value;
    std::int64_t want;
  };
  const Case cases[] = {
      {2.9, 2}, {-2.9, -2}, {0.0, 0}, {-0.0, 0},
      {9.2233720368547758e18, max}, {1e300, max}, {std::numeric_limits<double>::infinity(), max},
      {-9.2233720368547758e18, min}, {-1e300, min}, {-std::numeric_limits<double>::infinity(), min},
      {std::nan(""), 0}, {9007199254740993.0, 9007199254740992},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(saturating_cast<std::int64_t>(c.value), c.want) << c.value;
  }
  EXPECT_EQ(saturating_cast<std::uint64_t>(-5.0), 0U);
  EXPECT_EQ(saturating_cast<std::uint64_t>(1.9e19), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(saturating_cast<std::uint32_t>(4294967295.7), 4294967295U);
  EXPECT_EQ(saturating_cast<std::int32_t>(-3e9), std::numeric_limits<std::int32_t>::min());
  static_assert(saturating_cast<std::int64_t>(1.5) == 1);
}

}  // namespace
}  // namespace kestrune::types
