/*
 * Checks the ring of gaps between trade frames: which median it reports, and which gaps it keeps
 * once it is full.
 */
#include "adapters/ws/trade_gaps.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace kestrune::adapters::trade_gaps_test {
namespace {

// The first time only sets the start, so n times give n - 1 gaps.
TradeGaps gaps_of(const std::vector<std::int64_t>& frame_times) {
  TradeGaps gaps;
  for (const auto at : frame_times) {
    gaps.record_trade_frame(at);
  }
  return gaps;
}

struct MedianCase {
  std::string_view name;
  std::vector<std::int64_t> frame_times;
  std::optional<std::int64_t> median;
};

TEST(TradeGaps, MedianOfTheGapsBetweenTradeFrames) {
  // In the last case the step from 100 back to 50 counts as 0 and the next gap is measured from
  // 50. Measured from 100, every later gap would be 0 and so would the median.
  const MedianCase cases[] = {
      {"four_gaps_say_nothing", {0, 10, 30, 60, 100}, std::nullopt},
      {"odd_count_takes_the_middle", {0, 10, 30, 60, 100, 150}, 30},             // 10 20 30 40 50
      {"even_count_takes_the_upper_middle", {0, 10, 30, 60, 100, 150, 210}, 40},  // 10 .. 60
      {"time_going_back_counts_as_no_gap", {100, 50, 60, 70, 80, 90}, 10},        // 0 10 10 10 10
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(gaps_of(test.frame_times).median(), test.median);
  }
}

// The ring keeps the newest 50 gaps: after 60 trade frames the ten oldest are gone.
TEST(TradeGaps, KeepsTheLastFiftyGaps) {
  std::vector<std::int64_t> frame_times;
  std::int64_t at = 0;
  for (std::int64_t frame = 0; frame < 60; ++frame) {
    at += frame;  // gap before frame n is n
    frame_times.push_back(at);
  }
  const auto gaps = gaps_of(frame_times);
  // The 60 times make 59 gaps, 1 to 59, of which the newest 50 are 10 to 59.
  ASSERT_EQ(gaps.gaps().size(), TradeGaps::capacity);
  EXPECT_EQ(gaps.gaps().front(), 10);
  EXPECT_EQ(gaps.gaps().back(), 59);
  EXPECT_EQ(gaps.last_trade_frame_ms(), at);
}

}  // namespace
}  // namespace kestrune::adapters::trade_gaps_test
