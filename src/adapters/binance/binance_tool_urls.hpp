// The Binance requests of the tool jobs' coin analysis, and which Binance documents change only at a period's
// mark (so the tool jobs' cache may keep them until just after it).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/binance/binance_futures_stats.hpp"

namespace kestrune::adapters {

// The market reads of one symbol, in this order: spot and futures 24-hour tickers, premium index, open
// interest, the 5-minute global, top-account, top-position and taker ratios, 25 hourly open-interest points,
// 22 fundings and 24 hourly global ratios.
std::vector<std::string> binance_coin_read_urls(std::string_view symbol);
// The recorder's live reads of one coin, in this order: open interest, the 5-minute global, top-account,
// top-position and taker ratios, 25 hourly open-interest points, 22 fundings, 24 hourly global ratios, 100
// hourly klines, then 8 daily klines of the spot pair and of the perpetual.
std::array<std::string, 11> binance_live_request_urls(std::string_view perp, std::string_view spot_pair);
// `limit` hourly futures klines.
std::string binance_hourly_klines_url(std::string_view symbol, int limit);
// `limit` daily klines of the spot market, then of the futures market.
std::array<std::string, 2> binance_daily_klines_urls(std::string_view symbol, int limit);
// The market scan's market-wide lists, in this order: futures exchange information, futures 24-hour tickers,
// premium index and spot 24-hour tickers.
std::array<std::string, 4> binance_scan_list_urls();
// The latest 5-minute row of a "/futures/data/" series.
std::string binance_latest_ratio_url(BinanceFuturesStat stat, std::string_view symbol);

enum class BinancePeriodDocument {
  daily_klines,            // spot or futures klines of interval 1d and the given daily limit
  five_minute_statistics,  // the latest row (limit 1) of a 5-minute "/futures/data/" series
  futures_exchange_info,   // whatever the query
};
// Which of those documents the URL asks for, or none. The first occurrence of a parameter counts and values
// compare decoded.
std::optional<BinancePeriodDocument> binance_period_document(std::string_view url, std::string_view daily_limit);

}  // namespace kestrune::adapters
