#include "adapters/binance/binance_klines.hpp"

#include "adapters/rest_url.hpp"

namespace kestrune::adapters {
namespace {

std::string_view klines_path(const BinanceKlinesQuery& query) {
  switch (query.price) {
    case BinanceKlinePrice::trade: return query.spot ? "/api/v3/klines" : "/fapi/v1/klines";
    case BinanceKlinePrice::mark: return "/fapi/v1/markPriceKlines";
    case BinanceKlinePrice::index: return "/fapi/v1/indexPriceKlines";
    case BinanceKlinePrice::premium: return "/fapi/v1/premiumIndexKlines";
  }
  return "/fapi/v1/klines";
}

}  // namespace

std::string binance_klines_url(const BinanceKlinesQuery& query) {
  const bool spot = query.spot && query.price == BinanceKlinePrice::trade;
  RestUrl url(spot ? net::Endpoint::binance_spot_rest : net::Endpoint::binance_futures_rest, klines_path(query));
  url.text(query.price == BinanceKlinePrice::index ? "pair" : "symbol", query.symbol).text("interval", query.interval);
  add_window(url, query.window);
  return std::move(url).str();
}

}  // namespace kestrune::adapters
