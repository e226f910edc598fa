#include "adapters/binance/binance_market_snapshots.hpp"

#include <gtest/gtest.h>

namespace kestrune::adapters::binance_market_snapshots_test {
namespace {

TEST(BinanceMarketSnapshots, UrlsAskForOneSymbolOrEvery) {
  struct Case {
    const char* name;
    std::string url;
    const char* want;
  };
  const Case cases[] = {
      {"every futures ticker", binance_ticker_24h_url(false), "https://fapi.binance.com/fapi/v1/ticker/24hr"},
      {"one spot ticker", binance_ticker_24h_url(true, "BTCUSDT"),
       "https://api.binance.com/api/v3/ticker/24hr?symbol=BTCUSDT"},
      {"every premium index", binance_premium_index_url(), "https://fapi.binance.com/fapi/v1/premiumIndex"},
      {"one premium index", binance_premium_index_url("A&B"),
       "https://fapi.binance.com/fapi/v1/premiumIndex?symbol=A%26B"},
      {"the futures exchange information", binance_exchange_info_url(),
       "https://fapi.binance.com/fapi/v1/exchangeInfo"},
      {"one spot symbol's exchange information", binance_exchange_info_url(true, "ETHUSDT"),
       "https://api.binance.com/api/v3/exchangeInfo?symbol=ETHUSDT"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.url, c.want) << c.name;
  }
}

}  // namespace
}  // namespace kestrune::adapters::binance_market_snapshots_test
