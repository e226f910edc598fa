#include "types/gap_median.hpp"

#include <gtest/gtest.h>

namespace kestrune::types {
namespace {

TEST(GapMedian, Table) {
  struct Case {
    std::string_view name;
    std::vector<std::int64_t> gaps;
    std::optional<std::int64_t> want;
  };
  const Case cases[] = {
      {"empty", {}, std::nullopt},
      {"four is too few", {1, 2, 3, 4}, std::nullopt},
      {"five unsorted", {50, 10, 40, 20, 30}, 30},
      {"even count takes the upper middle", {6, 1, 5, 2, 4, 3}, 4},
      {"negative and repeated", {-5, 7, 7, 7, -1}, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(gap_median(c.gaps), c.want);
  }
}

}  // namespace
}  // namespace kestrune::types
