#include "aggregate/cell_window.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <compare>
#include <deque>
#include <limits>
#include <random>

#include <gtest/gtest.h>

namespace kestrune::aggregate {
namespace {

// The median as the detector defines it, from a full sort of everything in the window.
double sorted_median(const std::deque<std::vector<double>>& window) {
  std::vector<double> all;
  for (const auto& totals : window) {
    all.insert(all.end(), totals.begin(), totals.end());
  }
  if (all.empty()) {
    return 0;
  }
  std::ranges::sort(all, [](double a, double b) { return std::strong_order(a, b) < 0; });
  const std::size_t middle = all.size() / 2;
  return all.size() % 2 == 1 ? all[middle] : (all[middle - 1] + all[middle]) / 2;
}

TEST(CellWindow, SmallCases) {
  struct Case {
    std::string_view name;
    std::vector<std::vector<double>> bars;
    std::uint64_t capacity;
    double want;
  };
  const Case cases[] = {
      {"empty", {}, 3, 0},
      {"bars without rows", {{}, {}}, 3, 0},
      {"odd count", {{5, 1}, {3}}, 3, 3},
      {"even count", {{4, 1}, {2, 8}}, 3, 3},
      {"oldest bar dropped", {{100, 100, 100}, {1}, {2, 3}}, 2, 2},
      {"capacity 0 keeps one bar", {{100}, {7, 9}}, 0, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CellWindow window;
    for (const auto& totals : c.bars) {
      window.push(totals, c.capacity);
    }
    EXPECT_DOUBLE_EQ(window.median(), c.want);
  }
}

// The median is read from a band kept around it; a long random stream with many ties, empty bars and jumps of
// level checks every step against a full sort, with windows small enough that the band holds everything and large
// enough that the median leaves its band and a new one is chosen.
TEST(CellWindow, MatchesAFullSortOnEveryPush) {
  std::mt19937_64 random(11);
  for (const std::uint64_t capacity : {1U, 2U, 5U, 17U, 120U}) {
    SCOPED_TRACE(testing::Message() << "capacity " << capacity);
    CellWindow window;
    std::deque<std::vector<double>> kept;
    double level = 10;
    const int steps = capacity > 100 ? 500 : 2000;
    for (int step = 0; step < steps; ++step) {
      if (step % 97 == 0) {
        level = std::uniform_real_distribution<double>(0, 1000)(random);
      }
      const std::size_t most = capacity > 100 ? 200 : 12;
      std::vector<double> totals(std::uniform_int_distribution<std::size_t>(0, most)(random));
      for (auto& total : totals) {
        total = std::floor(std::uniform_real_distribution<double>(0, level)(random) / 4);  // coarse: many ties
      }
      window.push(totals, capacity);
      kept.push_back(totals);
      while (kept.size() > capacity) {
        kept.pop_front();
      }
      ASSERT_EQ(window.median(), sorted_median(kept)) << "step " << step;
    }
  }
}

TEST(CellWindow, OrdersSignedZerosAndNaNsAsTheTotalOrderDoes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::vector<double>> bars = {{-0.0, 0.0, nan}, {-nan, 1.0}, {-0.0}, {nan, nan, 2.0}};
  CellWindow window;
  std::deque<std::vector<double>> kept;
  for (const auto& totals : bars) {
    window.push(totals, 3);
    kept.push_back(totals);
    while (kept.size() > 3) {
      kept.pop_front();
    }
    const double want = sorted_median(kept);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(window.median()), std::bit_cast<std::uint64_t>(want));
  }
}

TEST(SortedWindow, KeepsTheLastValuesInOrder) {
  SortedWindow window;
  for (const double value : {5.0, 1.0, 4.0, 1.0, 3.0}) {
    window.push(value, 3);
  }
  EXPECT_EQ(std::vector<double>(window.sorted().begin(), window.sorted().end()), (std::vector<double>{1, 3, 4}));
  window.push(-0.0, 3);
  window.push(0.0, 3);
  const auto sorted = window.sorted();
  ASSERT_EQ(sorted.size(), 3U);
  EXPECT_TRUE(std::signbit(sorted[0]));
  EXPECT_FALSE(std::signbit(sorted[1]));
  EXPECT_EQ(sorted[2], 3);
}

}  // namespace
}  // namespace kestrune::aggregate
