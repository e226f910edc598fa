// The cuts of one coin's history that the measurement of a window reads: candles and points of a time range
// (half-open, by binary search over lists in ascending time), the per-minute cumulative taker delta, the
// closed hourly closes, and the stored events and unlocks around a time. Nothing here fails: what does not
// read is left out.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

#include "analyzer/binance_rows.hpp"
#include "analyzer/run_records.hpp"

namespace kestrune::analyzer {

// Rounds halves away from zero, as the move document writes its numbers.
double round_to(double value, int decimals);

// The candles with open time in [from_ms, to_ms), a view into `klines`.
std::span<const Kline> klines_in_range(std::span<const Kline> klines, std::int64_t from_ms, std::int64_t to_ms);

// The hourly candles that closed by t_ms (open time + 1 hour <= t_ms), a view into `hourly`.
std::span<const Kline> hours_closed_by(std::span<const Kline> hourly, std::int64_t t_ms);

std::vector<double> point_values_in_range(std::span<const FuturesDataPoint> points, std::int64_t from_ms,
                                          std::int64_t to_ms);

// One value per minute of [from_ms, to_ms): the running sum of 2 x taker buy quote - quote volume, rounded to
// cents (the sum itself kept unrounded); a minute without a candle adds 0.
std::vector<double> minute_cvd_series(std::span<const Kline> klines, std::int64_t from_ms, std::int64_t to_ms);

// The integer "ts" of an object, else 0 (no object, no member, a float or a text).
std::int64_t event_ts(const boost::json::value& event);

// The events whose ts (event_ts) lies before bound_ms, in order.
std::vector<const boost::json::value*> events_before(std::span<const boost::json::value> events,
                                                     std::int64_t bound_ms);

// The objects whose integer "t" lies in [from_ms, to_ms), copied.
std::vector<boost::json::value> events_in_time_range(std::span<const boost::json::value> events,
                                                     std::int64_t from_ms, std::int64_t to_ms);

// The texts that parse as JSON; the others are dropped.
std::vector<boost::json::value> parse_stored_json(std::span<const std::string> texts);

// The unlocks of `symbol` with an integer ts in [t_ms, t_ms + 7 days], both ends included, each as the seven
// members ts, name, coin, tokens, usd, pct_circ and insider_pct (null where the event lacks one).
boost::json::array collect_unlock_context(std::span<const boost::json::value> unlocks, std::string_view symbol,
                                          std::int64_t t_ms);

// The stretch of aggregated trades a window replays: an hour before its start (not before `oldest_ms`) up to
// six minutes after the move's end, or up to the start of a control window; none when its 30-minute lead-in
// would begin before oldest_ms.
struct TradeWindow {
  std::int64_t from = 0;
  std::int64_t to = 0;
  bool operator==(const TradeWindow&) const = default;
};
std::vector<std::optional<TradeWindow>> trade_windows(std::span<const WindowItem> items, std::int64_t oldest_ms);

}  // namespace kestrune::analyzer
