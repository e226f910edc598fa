/*
 * Picks the stored candle interval that a chart timeframe is built from, checks a timeframe's
 * range and forms the key candles are stored under.
 */
#include "hub/candle_interval.hpp"

#include <array>

#include <fmt/format.h>

#include "aggregate/flow_state.hpp"

namespace kestrune::hub {

namespace {

// Must stay ascending: the search keeps the last match, and one_minute and one_day are taken by
// position.
constexpr std::array base_intervals{
    BaseInterval{"1m", 1},     BaseInterval{"3m", 3},     BaseInterval{"5m", 5},     BaseInterval{"15m", 15},
    BaseInterval{"30m", 30},   BaseInterval{"1h", 60},    BaseInterval{"2h", 120},   BaseInterval{"4h", 240},
    BaseInterval{"6h", 360},   BaseInterval{"8h", 480},   BaseInterval{"12h", 720},  BaseInterval{"1d", 1440},
    BaseInterval{"3d", 4320},  BaseInterval{"1w", 10080},
};
constexpr BaseInterval one_minute = base_intervals.front();
constexpr BaseInterval one_day = base_intervals[11];
constexpr std::int64_t week_minutes = 10080;

}  // namespace

BaseInterval base_interval_for(std::int64_t minutes) {
  if (minutes < 3) {
    return one_minute;
  }
  BaseInterval best = one_minute;
  // Later matches overwrite earlier ones: 45 is divided by 1, 3, 5 and 15 and ends at 15m, while 7
  // stays at 1m.
  for (const auto& interval : base_intervals) {
    if (interval.minutes <= minutes && minutes % interval.minutes == 0) {
      best = interval;
    }
  }
  // Three weeks, 30240 minutes, matches 3d and then 1w, yet gets 1d.
  if (best.minutes == week_minutes && minutes != week_minutes) {
    return one_day;
  }
  return best;
}

std::expected<void, std::string> check_chart_timeframe(std::int64_t tf_min) {
  constexpr std::int64_t max_minutes = aggregate::max_bar_ms / aggregate::minute_ms;
  if (tf_min < 1 || tf_min > max_minutes) {
    return std::unexpected(fmt::format("invalid timeframe {} (expected 1 to {} minutes)", tf_min, max_minutes));
  }
  return {};
}

std::string candle_key(types::VenueId venue, bool spot, std::string_view symbol) {
  return fmt::format("{}{}:{}", types::venue_name(venue), spot ? "-spot" : "", symbol);
}

}  // namespace kestrune::hub
