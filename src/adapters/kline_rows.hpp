// Candles from the kline arrays the venues send: [start time, open, high, low, close, volume, ...].
#pragma once

#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

#include "types/market_records.hpp"

namespace kestrune::adapters {

// t from element 0, o to v from 1 to 5; tb, sv and stb 0. A missing element reads as 0 and a row that is
// no array is all zeros: every row gives a candle.
types::LiveCandle kline_array_row(const boost::json::value& row);

// kline_array_row of each row, in row order.
std::vector<types::LiveCandle> kline_array_rows(const boost::json::array& rows);

}  // namespace kestrune::adapters
