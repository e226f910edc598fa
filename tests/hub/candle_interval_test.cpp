/*
 * Pins down how a chart timeframe in minutes is range-checked and matched to a base candle
 * interval, and how venue, market and symbol form a candle key.
 */
#include "hub/candle_interval.hpp"

#include <gtest/gtest.h>

namespace kestrune::hub {
namespace {

struct IntervalCase {
  std::int64_t minutes;
  std::string_view name;
  std::int64_t base_minutes;
};

// For 90, 60 leaves a remainder and 30 does not, so the row expects 30m; 300 is no multiple of
// 240, so it drops to 1h.
const IntervalCase interval_cases[] = {
    {90, "30m", 30},     {45, "15m", 15},   {300, "1h", 60},    {100, "5m", 5},
    {2880, "1d", 1440},  {4320, "3d", 4320}, {10080, "1w", 10080},
    {20160, "1d", 1440},  // whole weeks beyond one take days
    {30240, "1d", 1440},  // even where three days would divide it
    {4, "1m", 1},         // 3 does not divide it
    {7, "1m", 1},         {240, "4h", 240},  {1, "1m", 1},
    {2, "1m", 1},         // below 3 always one minute
    {0, "1m", 1},         {-5, "1m", 1},
};

TEST(BaseIntervalFor, LargestStoredIntervalDividingTheTimeframe) {
  for (const auto& c : interval_cases) {
    // EXPECT_EQ lets the loop go on after a mismatch, so the trace tells which timeframe failed.
    SCOPED_TRACE(c.minutes);
    EXPECT_EQ(base_interval_for(c.minutes), (BaseInterval{c.name, c.base_minutes}));
  }
}

TEST(CandleKey, PerpetualAndSpotKeys) {
  // Only spot marks its market in the key, so the two markets of one symbol stay apart.
  EXPECT_EQ(candle_key(types::VenueId::binance, false, "BTCUSDT"), "binance:BTCUSDT");
  EXPECT_EQ(candle_key(types::VenueId::binance, true, "BTCUSDT"), "binance-spot:BTCUSDT");
  EXPECT_EQ(candle_key(types::VenueId::kucoin, false, "ETHUSDT"), "kucoin:ETHUSDT");
}

TEST(CheckChartTimeframe, OneMinuteToFourYears) {
  EXPECT_TRUE(check_chart_timeframe(1));
  // The upper bound is inclusive: 4 * 365 days * 1440 minutes = 2102400, with no leap day.
  EXPECT_TRUE(check_chart_timeframe(2102400));
  EXPECT_EQ(check_chart_timeframe(0).error(), "invalid timeframe 0 (expected 1 to 2102400 minutes)");
  EXPECT_EQ(check_chart_timeframe(2102401).error(), "invalid timeframe 2102401 (expected 1 to 2102400 minutes)");
}

}  // namespace
}  // namespace kestrune::hub
