#include "adapters/binance/binance_klines.hpp"

#include "adapters/json_rows.hpp"
#include "adapters/rest_url.hpp"
#include "readers/lenient_json.hpp"

namespace kestrune::adapters {
namespace {

// Places of the members read in a kline row.
constexpr std::size_t open_element = 1;
constexpr std::size_t high_element = 2;
constexpr std::size_t low_element = 3;
constexpr std::size_t close_element = 4;
constexpr std::size_t volume_element = 5;
constexpr std::size_t quote_volume_element = 7;
constexpr std::size_t taker_buy_base_element = 9;
constexpr std::size_t taker_buy_quote_element = 10;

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
  std::vector<BinanceKline> klines;
  for (const auto& row : rows_at(answer, {})) {
    klines.push_back({.open_time = readers::json_i64(element_at(row, 0)),
                      .open = number(row, open_element),
                      .high = number(row, high_element),
                      .low = number(row, low_element),
                      .close = number(row, close_element),
                      .volume = number(row, volume_element),
                      .quote_volume = number(row, quote_volume_element),
                      .taker_buy_base = number(row, taker_buy_base_element),
                      .taker_buy_quote = number(row, taker_buy_quote_element)});
  }
  return klines;
}

}  // namespace kestrune::adapters
