// Bitunix's kline objects read into candles. A page is taken whole or not at all, so a bad element never leaves
// a half-stored page behind.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

#include "bt/candles.hpp"

namespace kestrune::bt {

// "time" a whole JSON number or a decimal integer text (one leading "+" or "-" at most), else "bad time"; "open",
// "high", "low", "close", "baseVol" and "quoteVol" JSON numbers or decimal float texts, else "bad number" for the
// first that is neither. Bitunix sends no taker volumes or trade counts: they are 0.
std::expected<Candle, std::string> parse_bitunix_kline(const boost::json::value& element);

// The candles in answer order, or the first bad element's error.
std::expected<std::vector<Candle>, std::string> collect_bitunix_klines(const boost::json::array& elements);

}  // namespace kestrune::bt
