// What the unlock views read of Binance USD-M: daily candles around an unlock, and the four series of the
// market view (4-hour closes, funding, the top traders' and all accounts' long/short ratios). Rows are read
// strictly: a time that is no integer, or a value that is no number or numeric text, skips the row.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

namespace kestrune::adapters {

struct DayCandle {
  std::int64_t open_ms = 0;
  double open = 0;
  double close = 0;
  bool operator==(const DayCandle&) const = default;
};

struct TimePoint {
  std::int64_t t = 0;
  double value = 0;
  bool operator==(const TimePoint&) const = default;
};

enum class MarketSeries { price, funding, top, crowd };
inline constexpr std::array<MarketSeries, 4> market_series{MarketSeries::price, MarketSeries::funding,
                                                           MarketSeries::top, MarketSeries::crowd};

// Up to `limit` daily klines from start_ms.
std::string binance_daily_klines_url(std::string_view symbol, std::int64_t start_ms, int limit);
// The series' request of the last month: candles and funding from from_ms, the ratios' last 180 four-hour points.
std::string unlock_market_url(MarketSeries series, std::string_view symbol, std::int64_t from_ms);

// A kline: open time (element 0) a JSON integer, open (1) and close (4) numbers or numeric texts.
std::optional<DayCandle> parse_time_value_row(const boost::json::value& element);
// A 4-hour kline as its close at the candle's end: [open time + 4 h, close].
std::optional<TimePoint> parse_kline_close_row(const boost::json::value& element);
// [fundingTime, fundingRate in percent]; fundingTime a JSON integer.
std::optional<TimePoint> parse_funding_row(const boost::json::value& element);
// [timestamp, longShortRatio]; the timestamp as every futures-data row's.
std::optional<TimePoint> parse_long_short_row(const boost::json::value& element);

// The rows of the series' answer that read, in answer order; an answer that is no list gives none.
std::vector<TimePoint> read_market_series(MarketSeries series, const boost::json::value& answer);

}  // namespace kestrune::adapters
