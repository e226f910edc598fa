// The four parts of a coin analysis, each with its own requests, reading and warnings: the market reads,
// the hourly klines, CoinGecko's valuation and the weekly volume. The readers take the answers as fetched
// (none for a failed request) and never fail: what does not read stays absent.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "tools/cached_fetcher.hpp"
#include "tools/coin_metrics.hpp"

namespace kestrune::tools {

using Answer = std::optional<boost::json::value>;

struct BranchRecord {
  CoinMetrics record;
  std::vector<std::string> warnings;
};

// Tickers and market reads of the symbol: eleven requests. The record is unlisted when both tickers were
// answered without the symbol.
inline constexpr std::size_t market_request_count = 11;
std::vector<std::string> market_urls(std::string_view symbol);
BranchRecord read_market(const std::array<Answer, market_request_count>& answers);
boost::asio::awaitable<BranchRecord> market_branch(CachedFetcher& fetcher, std::string symbol);

// RSI(14) and realized volatility from 100 hourly futures klines.
std::string hourly_klines_url(std::string_view symbol);
// Closes oldest first; both absent below 16 closes. Wilder's RSI of period 14 over every close; the realized
// volatility in percent of the simple returns of the last 25 closes (population deviation times the square
// root of their count).
std::optional<double> compute_rsi_14(std::span<const double> closes);
std::optional<double> compute_realized_vol(std::span<const double> closes);
BranchRecord read_hourly_klines(const Answer& answer);
boost::asio::awaitable<BranchRecord> klines_branch(CachedFetcher& fetcher, std::string symbol);

// The CoinGecko markets entry of the ticker: from the process's cache, else a search and a markets request.
struct GeckoResult {
  Answer item;
  std::vector<std::string> warnings;
};
// The id of the first search hit whose symbol is the ticker (else of the first hit); none without a usable id.
std::optional<std::string> pick_coin_id(const boost::json::object& search, std::string_view ticker_key);
boost::asio::awaitable<GeckoResult> gecko_branch(CachedFetcher& fetcher, std::string ticker);

// The quote volumes of the closed days of a daily kline answer, oldest first.
std::vector<double> daily_quote_volumes(const Answer& answer);
// Spot and futures volumes added day by day from the oldest; their median, or none when both are empty.
std::optional<double> weekly_median_of(const std::vector<double>& spot, const std::vector<double>& futures);

}  // namespace kestrune::tools
