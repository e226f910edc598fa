// Binance's kline rows read into the trainer's candles, a page all or nothing, and the stable time sorts of
// candles and series points. A page with one bad row fails whole: a gap stored with a hole in it would be
// covered and never asked again.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <vector>

#include <boost/json/fwd.hpp>

#include "bt/candles.hpp"
#include "bt/db/series.hpp"

namespace kestrune::bt {

// A decimal float text with an optional sign, or inf, infinity and nan in any case; else "kline field not a
// string", "cannot parse float from empty string" or "invalid float literal".
std::expected<double, std::string> kline_float_text(const boost::json::value& element);

// [open time, open, high, low, close, volume, close time, quote volume, trades, taker buy base, taker buy
// quote, …]: the open time a JSON integer, the prices and volumes decimal texts, the trades an integer or 0.
// The close time and anything past the eleventh element are not looked at.
std::expected<Candle, std::string> parse_kline_row(const boost::json::value& row);

// The rows in order, or the error of the first that fails; none of the page is kept then.
std::expected<std::vector<Candle>, std::string> collect_binance_klines(std::span<const boost::json::value> rows);

// Ascending by time; equal times keep the order they came in.
void sort_candles_by_time(std::span<Candle> candles);
void sort_points_by_time(std::span<db::FuturesDataRow> points);

}  // namespace kestrune::bt
