#include "types/display_f64.hpp"

#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace kestrune::types {
namespace {

struct DisplayCase {
  std::string_view name;
  double value;
  std::string_view want;
};

const DisplayCase display_cases[] = {
    {"whole_without_fraction", 100.0, "100"},
    {"half", 0.5, "0.5"},
    {"small_without_exponent", 0.0000001, "0.0000001"},  // fmt's "{}" would write 1e-07
    {"large_without_exponent", 1e21, "1000000000000000000000"},
    {"shortest_digits", 0.1 + 0.2, "0.30000000000000004"},
    {"negative", -65000.25, "-65000.25"},
    {"zero", 0.0, "0"},
    {"nan", std::numeric_limits<double>::quiet_NaN(), "NaN"},
    {"infinity", std::numeric_limits<double>::infinity(), "inf"},
    {"negative_infinity", -std::numeric_limits<double>::infinity(), "-inf"},
};

TEST(DisplayF64, Table) {
  for (const auto& c : display_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(display_f64(c.value), c.want);
  }
}

// Whatever the magnitude, the text reads back as the same double and has no exponent.
TEST(DisplayF64, ReadsBackExactly) {
  std::mt19937_64 random(7);
  std::uniform_int_distribution<std::uint64_t> bits;
  for (int round = 0; round < 20000; ++round) {
    double value = 0;
    const auto pattern = bits(random);
    std::memcpy(&value, &pattern, sizeof value);
    if (!std::isfinite(value)) {
      continue;
    }
    const auto text = display_f64(value);
    SCOPED_TRACE(text);
    ASSERT_EQ(text.find_first_of("eE"), std::string::npos);
    double back = 0;
    const auto read = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(read.ec, std::errc{});
    ASSERT_EQ(back, value);
  }
  EXPECT_EQ(display_f64(std::numeric_limits<double>::max()).size(), 309U);
}

}  // namespace
}  // namespace kestrune::types
