#include "adapters/binance/binance_klines.hpp"

#include <gtest/gtest.h>

namespace kestrune::adapters::binance_klines_test {
namespace {

TEST(BinanceKlines, UrlsCarryTheQueryValuesInBinancesOrder) {
  using enum BinanceKlinePrice;
  struct Case {
    const char* name;
    BinanceKlinesQuery query;
    const char* want;
  };
  const Case cases[] = {
      {"a futures range",
       {.symbol = "BTCUSDT", .interval = "1m", .window = {.start_ms = 5, .end_ms = 9, .limit = 1500}},
       "https://fapi.binance.com/fapi/v1/klines?symbol=BTCUSDT&interval=1m&startTime=5&endTime=9&limit=1500"},
      {"the spot market, latest rows",
       {.spot = true, .symbol = "BTCUSDT", .interval = "1d", .window = {.limit = 8}},
       "https://api.binance.com/api/v3/klines?symbol=BTCUSDT&interval=1d&limit=8"},
      {"a start without an end",
       {.symbol = "ARBUSDT", .interval = "4h", .window = {.start_ms = 7, .limit = 200}},
       "https://fapi.binance.com/fapi/v1/klines?symbol=ARBUSDT&interval=4h&startTime=7&limit=200"},
      {"mark prices",
       {.price = mark, .symbol = "ETHUSDT", .interval = "1m", .window = {.start_ms = 1, .end_ms = 2, .limit = 500}},
       "https://fapi.binance.com/fapi/v1/markPriceKlines?symbol=ETHUSDT&interval=1m&startTime=1&endTime=2&limit=500"},
      {"index prices are keyed by pair",
       {.price = index, .symbol = "ETHUSDT", .interval = "1m", .window = {.start_ms = 1, .limit = 500}},
       "https://fapi.binance.com/fapi/v1/indexPriceKlines?pair=ETHUSDT&interval=1m&startTime=1&limit=500"},
      {"a premium page read backwards puts its end after the limit",
       {.price = premium, .symbol = "BTCUSDT", .interval = "5m", .window = {.limit = 1500, .page_end_ms = 42}},
       "https://fapi.binance.com/fapi/v1/premiumIndexKlines?symbol=BTCUSDT&interval=5m&limit=1500&endTime=42"},
      {"only trade klines exist on spot",
       {.spot = true, .price = mark, .symbol = "BTCUSDT", .interval = "1m"},
       "https://fapi.binance.com/fapi/v1/markPriceKlines?symbol=BTCUSDT&interval=1m"},
      {"a symbol cannot add a parameter",
       {.symbol = "A&limit=1", .interval = "1h"},
       "https://fapi.binance.com/fapi/v1/klines?symbol=A%26limit%3D1&interval=1h"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(binance_klines_url(c.query), c.want) << c.name;
  }
}

}  // namespace
}  // namespace kestrune::adapters::binance_klines_test
