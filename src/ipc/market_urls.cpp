/*
 * Puts together each request address from an endpoint's host, a path and query members. Fixed
 * pairs go in as one literal, while values from the caller pass through the builder's text and
 * number steps.
 */
#include "ipc/market_urls.hpp"

#include "adapters/rest_url.hpp"

namespace kestrune::ipc {

using adapters::RestUrl;
using net::Endpoint;

std::string binance_tickers_url() { return RestUrl(Endpoint::binance_futures_rest, "/fapi/v1/ticker/24hr").str(); }

std::string bybit_linear_tickers_url() {
  return RestUrl(Endpoint::bybit_rest, "/v5/market/tickers").text("category", "linear").str();
}

std::string okx_swap_tickers_url() {
  return RestUrl(Endpoint::okx_rest, "/api/v5/market/tickers").text("instType", "SWAP").str();
}

std::string coingecko_markets_url(int page) {
  return RestUrl(Endpoint::coingecko_rest, "/api/v3/coins/markets")
      .members("vs_currency=usd&order=market_cap_desc&per_page=250")
      .number("page", page)
      .str();
}

// A page holds at most 1500 five-minute candles, which is 125 hours; a longer range needs further
// calls with an earlier end_ms.
std::string binance_premium_klines_url(std::string_view symbol, std::int64_t end_ms) {
  return RestUrl(Endpoint::binance_futures_rest, "/fapi/v1/premiumIndexKlines")
      .text("symbol", symbol)
      .members("interval=5m&limit=1500")
      .number("endTime", end_ms)
      .str();
}

// The time a page spans depends on the period: 500 points of 5m cover 2500 minutes.
std::string binance_ratio_history_url(std::string_view series, std::string_view symbol, std::string_view period,
                                      std::int64_t end_ms) {
  return RestUrl(Endpoint::binance_futures_rest, "/futures/data/")
      .path_text(series)
      .text("symbol", symbol)
      .text("period", period)
      .members("limit=500")
      .number("endTime", end_ms)
      .str();
}

}  // namespace kestrune::ipc
