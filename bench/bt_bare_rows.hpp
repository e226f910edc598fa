// The anchor of the trainer's database benches: a bare read of rows shaped as the candle tables are.
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>

#include <vector>

#include "bt/candles.hpp"

namespace kestrune::bt::bench {

// open_time,o,h,l,c,volume,quote_volume,taker_buy_base,taker_buy_quote,trades into candles; the query is reset.
inline std::vector<Candle> select_rows(SQLite::Statement& query) {
  std::vector<Candle> rows;
  while (query.executeStep()) {
    rows.push_back({.open_time = query.getColumn(0).getInt64(), .o = query.getColumn(1).getDouble(),
                    .h = query.getColumn(2).getDouble(), .l = query.getColumn(3).getDouble(),
                    .c = query.getColumn(4).getDouble(), .volume = query.getColumn(5).getDouble(),
                    .quote_volume = query.getColumn(6).getDouble(), .taker_buy_base = query.getColumn(7).getDouble(),
                    .taker_buy_quote = query.getColumn(8).getDouble(), .trades = query.getColumn(9).getInt64()});
  }
  query.reset();
  return rows;
}

}  // namespace kestrune::bt::bench
