#include "types/price_rows.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace kestrune::types {
namespace {

TEST(TickRow, RoundsHalvesAwayFromZeroAndSaturates) {
  constexpr auto highest = std::numeric_limits<std::int64_t>::max();
  constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(tick_row(100.25, 0.5), 201);    // 200.5 ticks: the half goes up
  EXPECT_EQ(tick_row(-100.25, 0.5), -201);  // and down below zero
  EXPECT_EQ(tick_row(0.3, 0.1), 3);         // 2.9999… ticks in binary still name the third row
  EXPECT_EQ(tick_row(1e300, 0.01), highest);
  EXPECT_EQ(tick_row(-1e300, 0.01), lowest);
  EXPECT_EQ(tick_row(std::nan(""), 0.01), 0);
}

TEST(GroupedRow, FloorsTowardMinusInfinity) {
  EXPECT_EQ(grouped_row(-1, 3), -1);
  EXPECT_EQ(grouped_row(-3, 3), -1);
  EXPECT_EQ(grouped_row(-4, 3), -2);
  EXPECT_EQ(grouped_row(5, 3), 1);
  EXPECT_EQ(grouped_row(-4, 0), -4);
  EXPECT_EQ(grouped_row(-4, 1), -4);
  EXPECT_EQ(grouped_row(-4, -7), -4);
}

}  // namespace
}  // namespace kestrune::types
