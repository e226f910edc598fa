// The address of every USD-M statistics series under "/futures/data/": open-interest history, the three
// long/short ratios and the taker buy/sell volume. Each feature brings its own period, range and limit.
#pragma once

#include <string>
#include <string_view>

#include "adapters/binance/binance_window.hpp"

namespace kestrune::adapters {

enum class BinanceFuturesStat { open_interest, global_accounts, top_accounts, top_positions, taker_volume };

// The series' path segment ("openInterestHist", "globalLongShortAccountRatio" …).
std::string_view binance_futures_stat_path(BinanceFuturesStat stat);

struct BinanceFuturesStatQuery {
  BinanceFuturesStat stat = BinanceFuturesStat::open_interest;
  std::string_view symbol;
  std::string_view period;  // "5m" … "1d"
  BinanceWindow window;
};

// "{futures host}/futures/data/{series}?symbol={}&period={}[&startTime={}][&endTime={}][&limit={}][&endTime={}]"
std::string binance_futures_stat_url(const BinanceFuturesStatQuery& query);

}  // namespace kestrune::adapters
