// The rows the analyzer reads out of Binance's history answers, strictly: a row with a missing or mistyped
// member is left out, the other rows of the answer are still read, and no reader fails. A number is a JSON
// number or a text holding a finite decimal number; a time is a JSON integer within the signed 64-bit range.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

#include "adapters/binance/binance_futures_stats.hpp"
#include "adapters/binance/binance_klines.hpp"

namespace kestrune::analyzer {

using Kline = adapters::BinanceKline;

// One point of a five-minute futures statistic. Open interest: value in USD, second in contracts' base units.
using FuturesDataPoint = adapters::BinanceFuturesStatRow;

// A mark or index close, or a funding rate (a fraction per interval).
struct PricePoint {
  std::int64_t ts = 0;
  double value = 0;
  bool operator==(const PricePoint&) const = default;
};

// A text holding a finite decimal number ("0.0100"); a JSON number or any other value is none.
std::optional<double> decimal_text(const boost::json::value& value);

// [open time, open, high, low, close, volume, _, quote volume, _, taker buy base, taker buy quote]: at least
// six elements; the last three are 0 when missing or not numbers.
std::optional<Kline> parse_kline_row(const boost::json::value& row);
std::vector<Kline> collect_klines(const boost::json::array& rows);

// A futures-data object of the series `kind` ("oi", "glsr", "ttar", "ttpr", "taker"): "timestamp" as an integer or
// a text of decimal digits; "oi" reads sumOpenInterestValue with sumOpenInterest as the optional second,
// "taker" buySellRatio, every other kind longShortRatio.
std::optional<FuturesDataPoint> read_series_point(std::string_view kind, const boost::json::value& row);
std::vector<FuturesDataPoint> collect_futures_data(std::string_view kind, const boost::json::array& rows);

// {"fundingTime": integer, "fundingRate": decimal text}; a rate sent as a JSON number is refused.
std::optional<PricePoint> read_funding_point(const boost::json::value& row);
std::vector<PricePoint> collect_funding_rates(const boost::json::array& rows);

// (open time, close) of a mark or index kline; the close must be a decimal text.
std::vector<PricePoint> collect_price_points(const boost::json::array& rows);

}  // namespace kestrune::analyzer
