#include "adapters/binance/binance_urls.hpp"

#include "adapters/rest_url.hpp"

namespace kestrune::adapters {
namespace {

constexpr std::int64_t futures_data_page = 500;
constexpr std::int64_t funding_history_page = 1000;

net::Endpoint rest_base(bool spot) {
  return spot ? net::Endpoint::binance_spot_rest : net::Endpoint::binance_futures_rest;
}

std::string_view futures_data_series(std::string_view kind) {
  if (kind == "oi") {
    return "openInterestHist";
  }
  if (kind == "glsr") {
    return "globalLongShortAccountRatio";
  }
  if (kind == "ttar") {
    return "topLongShortAccountRatio";
  }
  if (kind == "ttpr") {
    return "topLongShortPositionRatio";
  }
  return "takerlongshortRatio";
}

std::string ranged(RestUrl& url, std::int64_t start_ms, std::int64_t end_ms, std::int64_t limit) {
  return url.number("startTime", start_ms).number("endTime", end_ms).number("limit", limit).str();
}

}  // namespace

std::string binance_symbol_url(std::string_view path, std::string_view symbol) {
  return RestUrl(rest_base(false), path).text("symbol", symbol).str();
}

std::string binance_klines_url(bool spot, std::string_view symbol, std::string_view interval, std::int64_t start_ms,
                               std::int64_t end_ms) {
  return RestUrl(rest_base(spot), spot ? "/api/v3/klines" : "/fapi/v1/klines")
      .text("symbol", symbol)
      .text("interval", interval)
      .number("startTime", start_ms)
      .number("endTime", end_ms)
      .number("limit", spot ? 1000 : 1500)
      .str();
}

std::string binance_funding_rate_url(std::string_view symbol, std::uint32_t limit) {
  return RestUrl(rest_base(false), "/fapi/v1/fundingRate").text("symbol", symbol).number("limit", limit).str();
}

std::string binance_depth_snapshot_url(std::string_view symbol) {
  return RestUrl(rest_base(false), "/fapi/v1/depth").text("symbol", symbol).number("limit", 1000).str();
}

std::string binance_oi_history_url(std::string_view symbol, std::int64_t end_ms) {
  return RestUrl(rest_base(false), "/futures/data/openInterestHist")
      .text("symbol", symbol)
      .members("period=5m&limit=500")
      .number("endTime", end_ms)
      .str();
}

std::string binance_recent_oi_history_url(std::string_view symbol) {
  return RestUrl(rest_base(false), "/futures/data/openInterestHist")
      .text("symbol", symbol)
      .members("period=5m&limit=100")
      .str();
}

std::string binance_positioning_url(std::string_view series, std::string_view symbol) {
  return RestUrl(rest_base(false), "/futures/data/")
      .path_text(series)
      .text("symbol", symbol)
      .members("period=5m&limit=1")
      .str();
}

std::string binance_exchange_info_url() {
  return RestUrl(rest_base(false), "/fapi/v1/exchangeInfo").str();
}

std::string binance_spot_exchange_info_url(std::string_view symbol) {
  return RestUrl(rest_base(true), "/api/v3/exchangeInfo").text("symbol", symbol).str();
}

std::string binance_agg_trades_url(bool spot, std::string_view symbol, std::string_view paging) {
  return RestUrl(rest_base(spot), spot ? "/api/v3/aggTrades" : "/fapi/v1/aggTrades")
      .text("symbol", symbol)
      .members(paging)
      .members("limit=1000")
      .str();
}

std::string binance_premium_klines_url(std::string_view symbol, std::int64_t end_ms) {
  return RestUrl(rest_base(false), "/fapi/v1/premiumIndexKlines")
      .text("symbol", symbol)
      .members("interval=5m&limit=1500")
      .number("endTime", end_ms)
      .str();
}

std::string binance_ratio_history_url(std::string_view series, std::string_view symbol, std::string_view period,
                                      std::int64_t end_ms) {
  return RestUrl(rest_base(false), "/futures/data/")
      .path_text(series)
      .text("symbol", symbol)
      .text("period", period)
      .members("limit=500")
      .number("endTime", end_ms)
      .str();
}

std::string binance_tickers_url() { return RestUrl(rest_base(false), "/fapi/v1/ticker/24hr").str(); }

std::string binance_history_klines_url(bool spot, std::string_view symbol, std::string_view interval,
                                       std::int64_t start_ms, std::int64_t end_ms) {
  RestUrl url(rest_base(spot), spot ? "/api/v3/klines" : "/fapi/v1/klines");
  url.text("symbol", symbol).text("interval", interval);
  return ranged(url, start_ms, end_ms, binance_history_kline_page);
}

std::string binance_futures_data_url(std::string_view kind, std::string_view symbol, std::int64_t start_ms,
                                     std::int64_t end_ms) {
  RestUrl url(rest_base(false), "/futures/data/");
  url.path_text(futures_data_series(kind)).text("symbol", symbol).members("period=5m");
  return ranged(url, start_ms, end_ms, futures_data_page);
}

std::string binance_funding_history_url(std::string_view symbol, std::int64_t start_ms, std::int64_t end_ms) {
  RestUrl url(rest_base(false), "/fapi/v1/fundingRate");
  url.text("symbol", symbol);
  return ranged(url, start_ms, end_ms, funding_history_page);
}

std::string binance_price_klines_url(std::string_view kind, std::string_view symbol, std::int64_t start_ms,
                                     std::int64_t end_ms) {
  const bool index = kind == "index";
  RestUrl url(rest_base(false), index ? "/fapi/v1/indexPriceKlines" : "/fapi/v1/markPriceKlines");
  url.text(index ? "pair" : "symbol", symbol).members("interval=1m");
  return ranged(url, start_ms, end_ms, binance_price_kline_page);
}

}  // namespace kestrune::adapters
