#include "adapters/binance/binance_urls.hpp"

#include "adapters/rest_url.hpp"

namespace kestrune::adapters {

std::string binance_open_interest_url(std::string_view symbol) {
  return RestUrl(net::Endpoint::binance_futures_rest, "/fapi/v1/openInterest").text("symbol", symbol).str();
}

std::string binance_depth_snapshot_url(std::string_view symbol) {
  return RestUrl(net::Endpoint::binance_futures_rest, "/fapi/v1/depth")
      .text("symbol", symbol)
      .number("limit", 1000)
      .str();
}

std::string binance_agg_trades_url(bool spot, std::string_view symbol, std::string_view paging) {
  return RestUrl(spot ? net::Endpoint::binance_spot_rest : net::Endpoint::binance_futures_rest,
                 spot ? "/api/v3/aggTrades" : "/fapi/v1/aggTrades")
      .text("symbol", symbol)
      .members(paging)
      .members("limit=1000")
      .str();
}

}  // namespace kestrune::adapters
