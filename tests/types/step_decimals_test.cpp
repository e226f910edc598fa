#include "types/step_decimals.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace kestrune::types {
namespace {

TEST(StepDecimals, Table) {
  struct Case {
    double step;
    std::uint32_t want;
  };
  const Case cases[] = {
      {0.01, 2}, {0.5, 1}, {1, 0}, {1e-7, 7}, {0.000001, 6}, {2.5, 1}, {100, 0},
      {0.07, 2},            // 0.07 * 10 * 10 is not exactly 7 in binary
      {0.25, 2}, {1.0 / 3.0, 9},
      {0.0000001234567, 12},  // no k up to 11 fits
      {0.000000002, 9},
      {0.000000001, 0},  // within the absolute tolerance of 0 already
      {0, 0}, {std::nan(""), 0}, {-0.01, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    EXPECT_EQ(step_decimals(c.step), c.want);
  }
}

}  // namespace
}  // namespace kestrune::types
