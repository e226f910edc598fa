/*
 * Stateless measurements for alerts: they read loosely typed parameters and compute session
 * starts, funding, open-interest change and diagonal imbalance from the data passed in. Where no
 * meaningful value exists, the market measurements return nothing instead of a zero that could
 * pass for a result.
 */
#include "alerts/alert_checks.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "readers/lenient_json.hpp"
#include "types/checked_math.hpp"
#include "types/venue.hpp"

namespace kestrune::alerts {
namespace {

constexpr std::int64_t day_ms = 86400000;
// A venue's start point counts only this close to the window's start.
constexpr std::int64_t oi_start_reach_ms = 599999;
// Floor for the requested ratio, so a missing parameter, read as 0, cannot make nearly any pair of
// levels an imbalance.
constexpr double least_imbalance_ratio = 1.5;

}  // namespace

double param_num(const boost::json::object& params, std::string_view key) {
  const auto* value = params.if_contains(key);
  return value == nullptr ? 0.0 : readers::json_f64(*value);
}

std::string param_text(const boost::json::object& params, std::string_view key) {
  const auto* value = params.if_contains(key);
  const auto* text = value == nullptr ? nullptr : value->if_string();
  return text == nullptr ? std::string() : std::string(*text);
}

std::int64_t whole_minutes(double minutes) { return types::saturating_cast<std::int64_t>(minutes); }

// The Euclidean remainder is never negative, so the result is not after now even when now lies
// before the offset: now 100 and offset 200 give 200 minus one day.
std::int64_t session_start(std::int64_t now, std::int64_t session_off_ms) {
  return types::sat_sub(now, types::euclid_rem(types::sat_sub(now, session_off_ms), day_ms));
}

std::optional<double> oi_weighted_funding(std::span<const FundingReading> readings) {
  if (readings.empty()) {
    return std::nullopt;
  }
  double weights = 0;
  double weighted = 0;
  double plain = 0;
  for (const auto& reading : readings) {
    // A non-positive or NaN interval reads as the usual 8 hours.
    const double hours = reading.interval_h > 0 ? reading.interval_h : 8.0;
    // Scales rates to a common 8 hours before they are averaged: 0.0001 per 4 hours becomes
    // 0.0002, shown as 0.02 percent.
    const double rate8 = reading.rate * 8.0 / hours;
    weights += reading.oi_usd;
    weighted += rate8 * reading.oi_usd;
    plain += rate8;
  }
  if (weights > 0) {
    return weighted / weights * 100.0;
  }
  return plain / static_cast<double>(readings.size()) * 100.0;
}

// One pass finds each venue's point nearest to t0 and its last point; the latter relies on the
// points being in time order.
std::optional<OiChange> oi_change(std::span<const types::OiPoint> points, std::int64_t t0) {
  struct VenuePoints {
    const types::OiPoint* nearest = nullptr;
    std::int64_t nearest_distance = 0;
    const types::OiPoint* last = nullptr;
  };
  std::array<VenuePoints, types::venue_count> venues{};
  for (const auto& point : points) {
    auto& venue = venues[static_cast<std::size_t>(types::venue_at(static_cast<std::int64_t>(point.exchange)))];
    const auto distance = point.ts >= t0 ? types::sat_sub(point.ts, t0) : types::sat_sub(t0, point.ts);
    // Strictly nearer only: on equal distance the earlier point stays.
    if (venue.nearest == nullptr || distance < venue.nearest_distance) {
      venue.nearest = &point;
      venue.nearest_distance = distance;
    }
    venue.last = &point;
  }
  double start = 0;
  double current = 0;
  for (const auto& venue : venues) {
    // A venue without a near start or a later point is left out of both sums; counted in only one,
    // it would look like a change. Venues going from 100 to 110 and from 50 to 55 give 10 percent.
    if (venue.nearest == nullptr || venue.nearest_distance > oi_start_reach_ms || venue.last->ts <= venue.nearest->ts) {
      continue;
    }
    start += venue.nearest->usd;
    current += venue.last->usd;
  }
  // Written as a negation so that a NaN sum is rejected as well as zero.
  if (!(start > 0)) {
    return std::nullopt;
  }
  return OiChange{.change_pct = (current / start - 1.0) * 100.0, .current_usd = current};
}

// Expects cells in ascending row order and returns at the first match, testing the buy side of a
// level before its sell side.
std::optional<Imbalance> first_imbalance(std::span<const types::FootprintCell> cells, double ratio, double min_vol) {
  const double least = std::max(ratio, least_imbalance_ratio);
  for (std::size_t index = 0; index < cells.size(); ++index) {
    const auto& level = cells[index];
    // Neighbours in the list may be rows apart, so adjacency is checked. With ratio 3, an ask of
    // 30 over a bid of 10 one row below matches; a bid of 0 never does, which also avoids dividing
    // by zero.
    if (index > 0 && cells[index - 1].row == level.row - 1) {
      const float below_sells = cells[index - 1].bid;
      if (level.ask >= min_vol && below_sells > 0 && level.ask >= least * below_sells) {
        return Imbalance{.buy = true, .ratio = level.ask / below_sells, .volume = level.ask, .neighbour = below_sells};
      }
    }
    if (index + 1 < cells.size() && cells[index + 1].row == level.row + 1) {
      const float above_buys = cells[index + 1].ask;
      if (level.bid >= min_vol && above_buys > 0 && level.bid >= least * above_buys) {
        return Imbalance{.buy = false, .ratio = level.bid / above_buys, .volume = level.bid, .neighbour = above_buys};
      }
    }
  }
  return std::nullopt;
}

}  // namespace kestrune::alerts
