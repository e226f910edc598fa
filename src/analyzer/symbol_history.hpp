// The series bundle of one coin's job: what its windows' measurement reads, fetched once over the union of
// its windows.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analyzer/binance_rows.hpp"
#include "analyzer/run_records.hpp"
#include "analyzer/stretch_replay.hpp"

namespace kestrune::analyzer {

// One coin's fetched history, every list in ascending time.
struct SymbolHistory {
  std::vector<Kline> perp_1m;
  std::string spot_symbol;
  std::vector<Kline> perp_1h;
  std::vector<Move> earlier_moves;  // found in the 5-minute candles of the days before the windows
  std::vector<FuturesDataPoint> oi;
  std::vector<FuturesDataPoint> glsr;
  std::vector<FuturesDataPoint> ttar;
  std::vector<FuturesDataPoint> ttpr;
  std::vector<FuturesDataPoint> taker;
  std::vector<PricePoint> funding;
  std::vector<PricePoint> mark;
  std::vector<PricePoint> index;
  std::vector<FootprintWindow> footprint;
  std::optional<std::vector<Kline>> spot_1m;  // absent without a spot market
};

}  // namespace kestrune::analyzer
