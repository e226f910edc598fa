#include "adapters/binance/binance_funding_rate.hpp"

#include <gtest/gtest.h>

namespace kestrune::adapters::binance_funding_rate_test {
namespace {

TEST(BinanceFundingRate, UrlsCarryTheQueryValuesInBinancesOrder) {
  struct Case {
    const char* name;
    BinanceFundingRateQuery query;
    const char* want;
  };
  const Case cases[] = {
      {"a range", {.symbol = "BTCUSDT", .window = {.start_ms = 1, .end_ms = 2, .limit = 1000}},
       "https://fapi.binance.com/fapi/v1/fundingRate?symbol=BTCUSDT&startTime=1&endTime=2&limit=1000"},
      {"from a start", {.symbol = "ARBUSDT", .window = {.start_ms = 7, .limit = 1000}},
       "https://fapi.binance.com/fapi/v1/fundingRate?symbol=ARBUSDT&startTime=7&limit=1000"},
      {"the latest settlements", {.symbol = "ETHUSDT", .window = {.limit = 22}},
       "https://fapi.binance.com/fapi/v1/fundingRate?symbol=ETHUSDT&limit=22"},
      {"a symbol cannot add a parameter", {.symbol = "A&limit=1"},
       "https://fapi.binance.com/fapi/v1/fundingRate?symbol=A%26limit%3D1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(binance_funding_rate_url(c.query), c.want) << c.name;
  }
}

}  // namespace
}  // namespace kestrune::adapters::binance_funding_rate_test
