// Everything one statistics reply is computed from, as the sources gathered it: a source that failed leaves
// its part absent or empty.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <boost/json/value.hpp>

#include "adapters/binance/binance_stats.hpp"
#include "types/market_records.hpp"
#include "types/trade.hpp"

namespace kestrune::stats {

struct StatsInputs {
  std::string symbol;
  std::string base;
  adapters::BinanceStats binance;
  std::optional<std::string> tradfi_class;      // absent for a crypto symbol
  std::optional<boost::json::value> cg_market;  // the CoinGecko market object; never for a TradFi symbol
  std::string cg_failure;                       // why a crypto symbol has none
  double oi_now_usd = 0;                        // the hub's latest open interest, summed over venues
  std::vector<types::OiPoint> oi_series;        // cleaned points of the last 26 hours, all venues, by time
  std::vector<double> funding_pct;              // Binance funding rates of the last 7 days, in percent
  std::optional<types::PositioningPoint> positioning;
};

}  // namespace kestrune::stats
