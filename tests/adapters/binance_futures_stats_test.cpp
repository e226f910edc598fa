#include "adapters/binance/binance_futures_stats.hpp"

#include <gtest/gtest.h>

namespace kestrune::adapters::binance_futures_stats_test {
namespace {

TEST(BinanceFuturesStats, UrlsNameTheSeriesAndCarryTheQueryValues) {
  using enum BinanceFuturesStat;
  struct Case {
    const char* name;
    BinanceFuturesStatQuery query;
    const char* want;
  };
  const Case cases[] = {
      {"open interest, a range",
       {.stat = open_interest, .symbol = "BTCUSDT", .period = "5m", .window = {.start_ms = 1, .end_ms = 2, .limit = 5}},
       "https://fapi.binance.com/futures/data/openInterestHist?symbol=BTCUSDT&period=5m&startTime=1&endTime=2&limit=5"},
      {"global accounts, the latest row",
       {.stat = global_accounts, .symbol = "BTCUSDT", .period = "5m", .window = {.limit = 1}},
       "https://fapi.binance.com/futures/data/globalLongShortAccountRatio?symbol=BTCUSDT&period=5m&limit=1"},
      {"top accounts, a page read backwards",
       {.stat = top_accounts, .symbol = "ETHUSDT", .period = "1h", .window = {.limit = 500, .page_end_ms = 9}},
       "https://fapi.binance.com/futures/data/topLongShortAccountRatio?symbol=ETHUSDT&period=1h&limit=500&endTime=9"},
      {"top positions",
       {.stat = top_positions, .symbol = "ARBUSDT", .period = "4h", .window = {.limit = 180}},
       "https://fapi.binance.com/futures/data/topLongShortPositionRatio?symbol=ARBUSDT&period=4h&limit=180"},
      {"taker volume without a limit",
       {.stat = taker_volume, .symbol = "A B", .period = "1d"},
       "https://fapi.binance.com/futures/data/takerlongshortRatio?symbol=A%20B&period=1d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(binance_futures_stat_url(c.query), c.want) << c.name;
  }
}

}  // namespace
}  // namespace kestrune::adapters::binance_futures_stats_test
