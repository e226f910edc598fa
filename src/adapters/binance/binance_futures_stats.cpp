#include "adapters/binance/binance_futures_stats.hpp"

#include "adapters/rest_url.hpp"

namespace kestrune::adapters {

std::string_view binance_futures_stat_path(BinanceFuturesStat stat) {
  switch (stat) {
    case BinanceFuturesStat::open_interest: return "openInterestHist";
    case BinanceFuturesStat::global_accounts: return "globalLongShortAccountRatio";
    case BinanceFuturesStat::top_accounts: return "topLongShortAccountRatio";
    case BinanceFuturesStat::top_positions: return "topLongShortPositionRatio";
    case BinanceFuturesStat::taker_volume: return "takerlongshortRatio";
  }
  return "openInterestHist";
}

std::string binance_futures_stat_url(const BinanceFuturesStatQuery& query) {
  RestUrl url(net::Endpoint::binance_futures_rest, "/futures/data/");
  url.path_text(binance_futures_stat_path(query.stat)).text("symbol", query.symbol).text("period", query.period);
  add_window(url, query.window);
  return std::move(url).str();
}

}  // namespace kestrune::adapters
