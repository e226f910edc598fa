#include "adapters/binance/binance_urls.hpp"

#include <fmt/format.h>

#include "adapters/url_component.hpp"
#include "net/endpoints.hpp"

namespace kestrune::adapters {
namespace {

std::string_view rest_base(bool spot) {
  return net::endpoint_base(spot ? net::Endpoint::binance_spot_rest : net::Endpoint::binance_futures_rest);
}

}  // namespace

std::string binance_symbol_url(std::string_view path, std::string_view symbol) {
  return fmt::format("{}{}?symbol={}", rest_base(false), path, url_component(symbol));
}

std::string binance_klines_url(bool spot, std::string_view symbol, std::string_view interval, std::int64_t start_ms,
                               std::int64_t end_ms) {
  return fmt::format("{}{}?symbol={}&interval={}&startTime={}&endTime={}&limit={}", rest_base(spot),
                     spot ? "/api/v3/klines" : "/fapi/v1/klines", url_component(symbol), url_component(interval),
                     start_ms, end_ms, spot ? 1000 : 1500);
}

std::string binance_funding_rate_url(std::string_view symbol, std::uint32_t limit) {
  return fmt::format("{}/fapi/v1/fundingRate?symbol={}&limit={}", rest_base(false), url_component(symbol), limit);
}

std::string binance_oi_history_url(std::string_view symbol, std::int64_t end_ms) {
  return fmt::format("{}/futures/data/openInterestHist?symbol={}&period=5m&limit=500&endTime={}", rest_base(false),
                     url_component(symbol), end_ms);
}

std::string binance_positioning_url(std::string_view series, std::string_view symbol) {
  return fmt::format("{}/futures/data/{}?symbol={}&period=5m&limit=1", rest_base(false), url_component(series),
                     url_component(symbol));
}

std::string binance_exchange_info_url() {
  return fmt::format("{}/fapi/v1/exchangeInfo", rest_base(false));
}

std::string binance_spot_exchange_info_url(std::string_view symbol) {
  return fmt::format("{}/api/v3/exchangeInfo?symbol={}", rest_base(true), url_component(symbol));
}

std::string binance_agg_trades_url(bool spot, std::string_view symbol, std::string_view paging) {
  return fmt::format("{}{}?symbol={}&{}&limit=1000", rest_base(spot), spot ? "/api/v3/aggTrades" : "/fapi/v1/aggTrades",
                     url_component(symbol), paging);
}

}  // namespace kestrune::adapters
