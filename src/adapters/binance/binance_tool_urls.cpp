#include "adapters/binance/binance_tool_urls.hpp"

#include <boost/url/parse.hpp>
#include <fmt/format.h>

#include "net/endpoints.hpp"

namespace kestrune::adapters {
namespace {

std::string_view spot_base() {
  return net::endpoint_base(net::Endpoint::binance_spot_rest);
}

std::string_view futures_base() {
  return net::endpoint_base(net::Endpoint::binance_futures_rest);
}

std::string base_host(std::string_view base) {
  return boost::urls::parse_uri(base).value().host();
}

// The decoded value of the first parameter of this name is `want`.
bool param_is(const boost::urls::url_view& url, std::string_view name, std::string_view want) {
  const auto params = url.params();
  const auto found = params.find(name);
  return found != params.end() && (*found).has_value && (*found).value == want;
}

}  // namespace

std::vector<std::string> binance_coin_read_urls(std::string_view symbol_component) {
  const auto spot = spot_base();
  const auto futures = futures_base();
  const auto s = symbol_component;
  return {
      fmt::format("{}/api/v3/ticker/24hr?symbol={}", spot, s),
      fmt::format("{}/fapi/v1/ticker/24hr?symbol={}", futures, s),
      fmt::format("{}/fapi/v1/premiumIndex?symbol={}", futures, s),
      fmt::format("{}/fapi/v1/openInterest?symbol={}", futures, s),
      binance_latest_ratio_url("globalLongShortAccountRatio", s),
      binance_latest_ratio_url("topLongShortAccountRatio", s),
      binance_latest_ratio_url("topLongShortPositionRatio", s),
      binance_latest_ratio_url("takerlongshortRatio", s),
      fmt::format("{}/futures/data/openInterestHist?symbol={}&period=1h&limit=25", futures, s),
      fmt::format("{}/fapi/v1/fundingRate?symbol={}&limit=22", futures, s),
      fmt::format("{}/futures/data/globalLongShortAccountRatio?symbol={}&period=1h&limit=24", futures, s),
  };
}

std::string binance_hourly_klines_url(std::string_view symbol_component, int limit) {
  return fmt::format("{}/fapi/v1/klines?symbol={}&interval=1h&limit={}", futures_base(), symbol_component, limit);
}

std::array<std::string, 2> binance_daily_klines_urls(std::string_view symbol_component, int limit) {
  return {fmt::format("{}/api/v3/klines?symbol={}&interval=1d&limit={}", spot_base(), symbol_component, limit),
          fmt::format("{}/fapi/v1/klines?symbol={}&interval=1d&limit={}", futures_base(), symbol_component, limit)};
}

std::array<std::string, 4> binance_scan_list_urls() {
  const auto futures = futures_base();
  return {fmt::format("{}/fapi/v1/exchangeInfo", futures), fmt::format("{}/fapi/v1/ticker/24hr", futures),
          fmt::format("{}/fapi/v1/premiumIndex", futures), fmt::format("{}/api/v3/ticker/24hr", spot_base())};
}

std::string binance_latest_ratio_url(std::string_view series, std::string_view symbol_component) {
  return fmt::format("{}/futures/data/{}?symbol={}&period=5m&limit=1", futures_base(), series, symbol_component);
}

std::optional<BinancePeriodDocument> binance_period_document(std::string_view url, std::string_view daily_limit) {
  const auto parsed = boost::urls::parse_uri(url);
  if (!parsed) {
    return std::nullopt;
  }
  static const std::string spot_host = base_host(spot_base());
  static const std::string futures_host = base_host(futures_base());
  const auto host = parsed->host();
  const std::string_view path = parsed->encoded_path();
  const bool daily = param_is(*parsed, "interval", "1d") && param_is(*parsed, "limit", daily_limit);
  if (host == spot_host) {
    return path == "/api/v3/klines" && daily ? std::optional(BinancePeriodDocument::daily_klines) : std::nullopt;
  }
  if (host != futures_host) {
    return std::nullopt;
  }
  if (path == "/fapi/v1/klines" && daily) {
    return BinancePeriodDocument::daily_klines;
  }
  if (path.starts_with("/futures/data/") && param_is(*parsed, "period", "5m") && param_is(*parsed, "limit", "1")) {
    return BinancePeriodDocument::five_minute_statistics;
  }
  if (path == "/fapi/v1/exchangeInfo") {
    return BinancePeriodDocument::futures_exchange_info;
  }
  return std::nullopt;
}

}  // namespace kestrune::adapters
