// The measurements of the alert kinds, apart from the state that feeds them: parameter reading, the session
// start, the open-interest change of a window, the OI-weighted funding and the first diagonal imbalance of a bar.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>

#include "alerts/alert_market.hpp"
#include "types/footprint.hpp"
#include "types/market_records.hpp"

namespace kestrune::alerts {

// A number as its value, a string as the decimal it spells; anything else, or no such key, 0.
double param_num(const boost::json::object& params, std::string_view key);
// A string as its text; anything else empty.
std::string param_text(const boost::json::object& params, std::string_view key);
// A minute count: truncated toward zero, saturating, NaN giving 0.
std::int64_t whole_minutes(double minutes);

// The latest t <= now with t − session_off_ms a whole number of days.
std::int64_t session_start(std::int64_t now, std::int64_t session_off_ms);

// Funding per 8 h in percent, weighted by each venue's open interest, or the plain mean when none has any;
// none without readings.
std::optional<double> oi_weighted_funding(std::span<const FundingReading> readings);

// Percent change of the summed venue open interest from the points nearest to t0 (within 599 999 ms, with a
// later point on the same venue) to each such venue's last point; none without a start value. Points in time
// order, already cleaned.
struct OiChange {
  double change_pct = 0;
  double current_usd = 0;
};
std::optional<OiChange> oi_change(std::span<const types::OiPoint> points, std::int64_t t0);

struct Imbalance {
  bool buy = false;
  float ratio = 0;
  float volume = 0;     // the level's own side
  float neighbour = 0;  // the other side on the diagonal neighbour
};
// The first level, ascending, whose buy side beats the sells one level below, or else whose sell side beats the
// buys one level above, by `ratio` (at least 1.5) with at least min_vol.
std::optional<Imbalance> first_imbalance(std::span<const types::FootprintCell> cells, double ratio, double min_vol);

}  // namespace kestrune::alerts
