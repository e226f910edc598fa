#include "adapters/binance/binance_klines.hpp"

#include "adapters/json_rows.hpp"
#include "adapters/rest_url.hpp"
#include "readers/lenient_json.hpp"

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

std::vector<BinanceKline> binance_lenient_klines(const boost::json::value& answer) {
  const auto number = [](const boost::json::value& row, std::size_t index) {
    return readers::json_f64(element_at(row, index));
  };
  using Element = BinanceKlineElement;
  std::vector<BinanceKline> klines;
  for (const auto& row : rows_at(answer, {})) {
    klines.push_back({.open_time = readers::json_i64(element_at(row, Element::open_time)),
                      .open = number(row, Element::open),
                      .high = number(row, Element::high),
                      .low = number(row, Element::low),
                      .close = number(row, Element::close),
                      .volume = number(row, Element::volume),
                      .quote_volume = number(row, Element::quote_volume),
                      .taker_buy_base = number(row, Element::taker_buy_base),
                      .taker_buy_quote = number(row, Element::taker_buy_quote)});
  }
  return klines;
}

}  // namespace kestrune::adapters
