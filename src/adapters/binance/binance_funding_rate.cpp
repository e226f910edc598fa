#include "adapters/binance/binance_funding_rate.hpp"

#include "adapters/rest_url.hpp"

namespace kestrune::adapters {

std::string binance_funding_rate_url(const BinanceFundingRateQuery& query) {
  RestUrl url(net::Endpoint::binance_futures_rest, "/fapi/v1/fundingRate");
  url.text("symbol", query.symbol);
  add_window(url, query.window);
  return std::move(url).str();
}

}  // namespace kestrune::adapters
