#include "adapters/binance/binance_market_snapshots.hpp"

#include "adapters/rest_url.hpp"

namespace kestrune::adapters {
namespace {

std::string snapshot_url(bool spot, std::string_view path, std::string_view symbol) {
  RestUrl url(spot ? net::Endpoint::binance_spot_rest : net::Endpoint::binance_futures_rest, path);
  if (!symbol.empty()) {
    url.text("symbol", symbol);
  }
  return std::move(url).str();
}

}  // namespace

std::string binance_ticker_24h_url(bool spot, std::string_view symbol) {
  return snapshot_url(spot, spot ? "/api/v3/ticker/24hr" : "/fapi/v1/ticker/24hr", symbol);
}

std::string binance_premium_index_url(std::string_view symbol) {
  return snapshot_url(false, "/fapi/v1/premiumIndex", symbol);
}

std::string binance_exchange_info_url(bool spot, std::string_view symbol) {
  return snapshot_url(spot, spot ? "/api/v3/exchangeInfo" : "/fapi/v1/exchangeInfo", symbol);
}

}  // namespace kestrune::adapters
