// The coin analysis: for one ticker, Binance spot and USD-M futures market data, hourly momentum and
// volatility, CoinGecko's valuation and the weekly volume, gathered at once into one metrics record with its
// derived fields and stress score. It never fails as a whole: each source that cannot be read leaves its
// fields absent and adds its warning.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "tools/cached_fetcher.hpp"
#include "tools/coin_metrics.hpp"

namespace kestrune::tools {

// The ticker trimmed and upper-cased, analysed as its USDT perpetual ("BTC" as "BTCUSDT"). Any strand; the
// fetcher must outlive the await.
boost::asio::awaitable<CoinMetrics> analyze_ticker(CachedFetcher& fetcher, std::string ticker);
// The analysis of `symbol` for `ticker`: warnings of the klines, the weekly volume, the market reads and
// CoinGecko, in that order.
boost::asio::awaitable<CoinMetrics> analyze_symbol(CachedFetcher& fetcher, std::string ticker, std::string symbol);

// The median of the symbol's daily spot plus futures volume over its last seven closed days; none (and a
// warning added) when neither market has a daily history. `warnings` outlives the await.
boost::asio::awaitable<std::optional<double>> weekly_volume_median(CachedFetcher& fetcher, std::string symbol,
                                                                   std::vector<std::string>& warnings);

// The middle value, or the mean of the two middle ones; none for an empty list. The list holds no NaN.
std::optional<double> median(std::vector<double> values);

}  // namespace kestrune::tools
