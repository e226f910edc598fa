/*
 * Builds the Binance futures requests behind the unlock views and turns their answers into candles
 * or time-value points. For the market view, a MarketSeries value selects the request in
 * unlock_market_url and must be given again to read_market_series, which picks the row parser from
 * it. Parsers report an unreadable row as none, and the series reader leaves such rows out, so a
 * result can be shorter than its answer.
 */
#include "adapters/binance/binance_unlock_series.hpp"

#include <algorithm>
#include <limits>

#include "adapters/binance/binance_futures_data.hpp"
#include "adapters/binance/binance_funding_rate.hpp"
#include "adapters/binance/binance_futures_stats.hpp"
#include "adapters/binance/binance_klines.hpp"
#include "readers/lenient_json.hpp"

namespace kestrune::adapters {
namespace {

// Must stay equal to the "4h" interval of the price request, since parse_kline_close_row adds it
// to each open time.
constexpr std::int64_t four_hours_ms = 14400000;
constexpr int daily_klines_most = 60;

std::optional<double> number_or_text(const boost::json::value* value) {
  if (value == nullptr) {
    return std::nullopt;
  }
  if (value->is_number()) {
    // to_number converts integers as well as floating-point values, so 5 and 5.0 read alike.
    return value->to_number<double>();
  }
  if (const auto* text = value->if_string()) {
    return readers::parse_decimal_f64(*text);
  }
  return std::nullopt;
}

// Gives null past the end, which number_or_text turns into none; a row that is too short is
// therefore skipped rather than read out of bounds.
const boost::json::value* element_of(const boost::json::array& items, std::size_t index) {
  return index < items.size() ? &items[index] : nullptr;
}

const boost::json::value* member_of(const boost::json::value& row, std::string_view key) {
  const auto* object = row.if_object();
  return object == nullptr ? nullptr : object->if_contains(key);
}

}  // namespace

std::string binance_daily_klines_url(std::string_view symbol, std::int64_t start_ms, int limit) {
  // A limit of 0 or below becomes 1, and 100 becomes 60.
  return binance_klines_url({.symbol = symbol,
                             .interval = "1d",
                             .window = {.start_ms = start_ms, .limit = std::clamp(limit, 1, daily_klines_most)}});
}

std::string unlock_market_url(MarketSeries series, std::string_view symbol, std::int64_t from_ms) {
  switch (series) {
    case MarketSeries::price:
      // 200 four-hour candles cover 800 hours, a little over 33 days, so a from_ms one month back
      // is reached in a single request.
      return binance_klines_url({.symbol = symbol, .interval = "4h", .window = {.start_ms = from_ms, .limit = 200}});
    case MarketSeries::funding:
      return binance_funding_rate_url({.symbol = symbol, .window = {.start_ms = from_ms, .limit = 1000}});
    case MarketSeries::top:
      // The two ratio requests ignore from_ms and send no start time; 180 points of four hours
      // make 30 days.
      return binance_futures_stat_url(
          {.stat = BinanceFuturesStat::top_positions, .symbol = symbol, .period = "4h", .window = {.limit = 180}});
    case MarketSeries::crowd:
      return binance_futures_stat_url(
          {.stat = BinanceFuturesStat::global_accounts, .symbol = symbol, .period = "4h", .window = {.limit = 180}});
  }
  // Reached only by a value outside the enumerators; the caller then gets an empty URL.
  return {};
}

std::optional<DayCandle> parse_time_value_row(const boost::json::value& element) {
  const auto* items = element.if_array();
  // The empty test must come before front(), which needs an element. Boost.JSON stores a whole
  // number too large for int64 as another kind, so such a time is refused here too.
  if (items == nullptr || items->empty() || !items->front().is_int64()) {
    return std::nullopt;
  }
  const auto open = number_or_text(element_of(*items, 1));
  const auto close = number_or_text(element_of(*items, 4));
  if (!open || !close) {
    return std::nullopt;
  }
  return DayCandle{items->front().get_int64(), *open, *close};
}

std::optional<TimePoint> parse_kline_close_row(const boost::json::value& element) {
  const auto* items = element.if_array();
  if (items == nullptr || items->empty() || !items->front().is_int64()) {
    return std::nullopt;
  }
  const auto close = number_or_text(element_of(*items, 4));
  const std::int64_t open_ms = items->front().get_int64();
  // The bound is checked before the sum because signed overflow is undefined behaviour. An open
  // time of 1700006400000 gives a point at 1700020800000.
  if (!close || open_ms > std::numeric_limits<std::int64_t>::max() - four_hours_ms) {
    return std::nullopt;
  }
  return TimePoint{open_ms + four_hours_ms, *close};
}

std::optional<TimePoint> parse_funding_row(const boost::json::value& element) {
  const auto* time = member_of(element, "fundingTime");
  const auto rate = number_or_text(member_of(element, "fundingRate"));
  if (time == nullptr || !time->is_int64() || !rate) {
    return std::nullopt;
  }
  // The answer holds a fraction and the point holds percent: "0.0001" becomes 0.01.
  return TimePoint{time->get_int64(), *rate * 100};
}

std::optional<TimePoint> parse_long_short_row(const boost::json::value& element) {
  const auto time = futures_data_time(element);
  const auto ratio = number_or_text(member_of(element, "longShortRatio"));
  if (!time || !ratio) {
    return std::nullopt;
  }
  return TimePoint{*time, *ratio};
}

std::vector<TimePoint> read_market_series(MarketSeries series, const boost::json::value& answer) {
  std::vector<TimePoint> points;
  const auto* rows = answer.if_array();
  if (rows == nullptr) {
    return points;
  }
  // The top and crowd series share one parser, as both carry longShortRatio. The three functions
  // need the same signature for this choice to compile.
  const auto parse = series == MarketSeries::price     ? parse_kline_close_row
                     : series == MarketSeries::funding ? parse_funding_row
                                                       : parse_long_short_row;
  for (const auto& row : *rows) {
    if (auto point = parse(row)) {
      points.push_back(*point);
    }
  }
  return points;
}

}  // namespace kestrune::adapters
