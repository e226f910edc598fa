/*
 * Builds the request URLs for one coin's analysis and for the market scan, and recognises which
 * URLs ask for a document that changes only at a period's mark. The coin builders share one
 * statistics list, so a changed window there reaches both of them. Callers tell the answers apart
 * by position, which makes the order of every returned list part of the contract. The recogniser
 * works from the URL text alone and sends nothing.
 */
#include "adapters/binance/binance_tool_urls.hpp"

#include <boost/url/parse.hpp>

#include "adapters/binance/binance_funding_rate.hpp"
#include "adapters/binance/binance_klines.hpp"
#include "adapters/binance/binance_market_snapshots.hpp"
#include "adapters/binance/binance_urls.hpp"
#include "net/endpoints.hpp"

namespace kestrune::adapters {
namespace {

std::string_view spot_base() {
  return net::endpoint_base(net::Endpoint::binance_spot_rest);
}

std::string_view futures_base() {
  return net::endpoint_base(net::Endpoint::binance_futures_rest);
}

// Throws when the base is not an absolute URI, because value() is called on the parse result
// without a check.
std::string base_host(std::string_view base) {
  return boost::urls::parse_uri(base).value().host();
}

// The decoded value of the first parameter of this name is `want`.
bool param_is(const boost::urls::url_view& url, std::string_view name, std::string_view want) {
  // A parameter written without "=" has no value and does not match, even when an empty value is
  // wanted. Values compare as text, so "08" is not "8".
  const auto params = url.params();
  const auto found = params.find(name);
  return found != params.end() && (*found).has_value && (*found).value == want;
}

// Open interest, the latest 5-minute global, top-account, top-position and taker ratios, 25 hourly
// open-interest points, 22 fundings and 24 hourly global ratios.
std::array<std::string, 8> coin_statistics_urls(std::string_view symbol) {
  using enum BinanceFuturesStat;
  // The order is relied on twice: binance_live_request_urls takes these by index, and
  // binance_coin_read_urls appends them as they stand. The 25 hourly points span 24 hours from the
  // first to the last.
  return {
      binance_open_interest_url(symbol),
      binance_latest_ratio_url(global_accounts, symbol),
      binance_latest_ratio_url(top_accounts, symbol),
      binance_latest_ratio_url(top_positions, symbol),
      binance_latest_ratio_url(taker_volume, symbol),
      binance_futures_stat_url({.stat = open_interest, .symbol = symbol, .period = "1h", .window = {.limit = 25}}),
      binance_funding_rate_url({.symbol = symbol, .window = {.limit = 22}}),
      binance_futures_stat_url({.stat = global_accounts, .symbol = symbol, .period = "1h", .window = {.limit = 24}}),
  };
}

}  // namespace

std::vector<std::string> binance_coin_read_urls(std::string_view symbol) {
  std::vector<std::string> out{binance_ticker_24h_url(true, symbol), binance_ticker_24h_url(false, symbol),
                               binance_premium_index_url(symbol)};
  // The array is a local temporary kept alive by the loop, so its strings can be moved out instead
  // of copied.
  for (auto& url : coin_statistics_urls(symbol)) {
    out.push_back(std::move(url));
  }
  return out;
}

std::array<std::string, 11> binance_live_request_urls(std::string_view perp, std::string_view spot_pair) {
  // The perpetual and the spot pair are separate arguments because their names may differ; only
  // the spot daily klines use spot_pair. Adding a statistic means extending this index list and
  // the array size of 11 as well.
  auto statistics = coin_statistics_urls(perp);
  return {
      std::move(statistics[0]), std::move(statistics[1]), std::move(statistics[2]), std::move(statistics[3]),
      std::move(statistics[4]), std::move(statistics[5]), std::move(statistics[6]), std::move(statistics[7]),
      binance_hourly_klines_url(perp, 100),
      binance_klines_url({.spot = true, .symbol = spot_pair, .interval = "1d", .window = {.limit = 8}}),
      binance_klines_url({.symbol = perp, .interval = "1d", .window = {.limit = 8}}),
  };
}

std::string binance_hourly_klines_url(std::string_view symbol, int limit) {
  return binance_klines_url({.symbol = symbol, .interval = "1h", .window = {.limit = limit}});
}

// Both markets are asked under the same symbol, unlike binance_live_request_urls, which takes one
// name for each.
std::array<std::string, 2> binance_daily_klines_urls(std::string_view symbol, int limit) {
  return {binance_klines_url({.spot = true, .symbol = symbol, .interval = "1d", .window = {.limit = limit}}),
          binance_klines_url({.symbol = symbol, .interval = "1d", .window = {.limit = limit}})};
}

std::array<std::string, 4> binance_scan_list_urls() {
  return {binance_exchange_info_url(), binance_ticker_24h_url(false), binance_premium_index_url(),
          binance_ticker_24h_url(true)};
}

std::string binance_latest_ratio_url(BinanceFuturesStat stat, std::string_view symbol) {
  return binance_futures_stat_url({.stat = stat, .symbol = symbol, .period = "5m", .window = {.limit = 1}});
}

std::optional<BinancePeriodDocument> binance_period_document(std::string_view url, std::string_view daily_limit) {
  // parse_uri wants a scheme, so a bare path such as "/fapi/v1/klines" gives none. The parsed
  // result is a view into url and is used only within this call.
  const auto parsed = boost::urls::parse_uri(url);
  if (!parsed) {
    return std::nullopt;
  }
  // Computed once, on the first call that gets here, and reused afterwards; a later change of the
  // endpoint bases would not be noticed.
  static const std::string spot_host = base_host(spot_base());
  static const std::string futures_host = base_host(futures_base());
  const auto host = parsed->host();
  const std::string_view path = parsed->encoded_path();
  // With a daily_limit of "8", "interval=1d&limit=8" counts as daily, while "limit=9" or a missing
  // limit does not.
  const bool daily = param_is(*parsed, "interval", "1d") && param_is(*parsed, "limit", daily_limit);
  if (host == spot_host) {
    // The spot host is settled here either way, so a spot URL with any other path or window gives
    // none and never reaches the futures rules.
    return path == "/api/v3/klines" && daily ? std::optional(BinancePeriodDocument::daily_klines) : std::nullopt;
  }
  if (host != futures_host) {
    return std::nullopt;
  }
  if (path == "/fapi/v1/klines" && daily) {
    return BinancePeriodDocument::daily_klines;
  }
  // Both parameters must match: "period=5m&limit=1" is recognised, whereas the hourly series of
  // coin_statistics_urls, with period=1h, fall through to none.
  if (path.starts_with("/futures/data/") && param_is(*parsed, "period", "5m") && param_is(*parsed, "limit", "1")) {
    return BinancePeriodDocument::five_minute_statistics;
  }
  if (path == "/fapi/v1/exchangeInfo") {
    return BinancePeriodDocument::futures_exchange_info;
  }
  return std::nullopt;
}

}  // namespace kestrune::adapters
