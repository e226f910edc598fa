/*
 * Checks that is_futures_data_path is a case-sensitive search for "/futures/data/" in the whole
 * text, query included, so that it takes bare paths as well as full URLs.
 */
#include "limits/futures_data_path.hpp"

#include <gtest/gtest.h>

namespace kestrune::limits {
namespace {

TEST(FuturesDataPath, MatchesTheStatisticsPathAnywhereInTheText) {
  struct Case {
    const char* text;
    bool statistics;
  };
  // The last two texts are shorter than the one searched for and must answer false.
  const Case cases[] = {
      {"https://fapi.binance.com/futures/data/openInterestHist?symbol=BTCUSDT&period=5m", true},
      {"/futures/data/takerlongshortRatio", true},
      {"/futures/data/", true},
      {"https://proxy.example/v1/futures/data/x", true},
      {"https://fapi.binance.com/fapi/v1/klines?symbol=BTCUSDT", false},
      {"/futures/data", false},  // needs its closing slash
      {"/FUTURES/DATA/x", false},
      {"futures/data/x", false},
      {"https://fapi.binance.com/fapi/v1/klines?next=/futures/data/", true},
      {"", false},
      {"/f", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_futures_data_path(c.text), c.statistics) << c.text;
  }
}

}  // namespace
}  // namespace kestrune::limits
