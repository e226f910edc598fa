/*
 * Flattens temporary shifts in the base open interest. The eligible points are copied into
 * parallel arrays of times and bases, and the differences between neighbours become steps. Steps
 * that stand out from their surroundings are jumps, and each jump is paired with the first later
 * free one that reverses it. The points between the two are then moved by the mean size of the
 * pair. Jumps and pairs are judged on the copied values, so one correction doesn't alter the next
 * decision.
 */
#include "store/oi_clean.hpp"

#include <algorithm>
#include <cmath>
#include <compare>

namespace kestrune::store {
namespace {

constexpr std::size_t min_positions = 24;
constexpr std::int64_t step_window_ms = 900000;  // a step further apart than 15 minutes is a gap, not a jump
constexpr std::size_t neighbourhood = 36;        // steps on each side whose median sets the usual step size
constexpr double jump_factor = 20;
constexpr double jump_floor = 0.005;  // of the previous base
constexpr double neighbour_tolerance = 0.25;
constexpr double pair_ratio_min = 0.85;
constexpr double pair_ratio_max = 1.18;
constexpr std::int64_t pair_horizon_ms = 259200000;  // 72 hours, inclusive

int sign_of(double value) { return value >= 0 ? 1 : -1; }

// Opposite signs and a size within the pairing ratio of the reference step.
bool mirrors(double candidate, double reference) {
  if (sign_of(candidate) == sign_of(reference)) {
    return false;
  }
  // A reference of +100 is mirrored by about -85 to -118. The callers pass only nonzero
  // references, since find_jumps skips zero steps.
  const double ratio = std::abs(candidate / reference);
  return ratio >= pair_ratio_min && ratio <= pair_ratio_max;
}

// A neighbour must be small beside the step or undo it. Next to a step of +100, +20 passes and +30
// fails, while -100 passes as the other half of a one-point spike.
bool neighbour_passes(double neighbour, double step) {
  return std::abs(neighbour) <= neighbour_tolerance * std::abs(step) || mirrors(neighbour, step);
}

std::vector<std::size_t> find_jumps(const std::vector<double>& base, const std::vector<double>& step) {
  const std::size_t count = step.size();
  std::vector<std::size_t> jumps;
  std::vector<double> around;
  around.reserve(2 * neighbourhood);
  for (std::size_t i = 1; i < count; ++i) {
    if (step[i] == 0) {
      continue;
    }
    around.clear();
    // Index 0 has no step before it, so the window starts at 1. With at least 24 positions it
    // holds 22 or more other steps, so the median never sees an empty list.
    const std::size_t first = i > neighbourhood ? i - neighbourhood : 1;
    const std::size_t last = std::min(i + neighbourhood, count - 1);
    for (std::size_t k = first; k <= last; ++k) {
      if (k != i) {
        around.push_back(std::abs(step[k]));
      }
    }
    const double scaled_median = jump_factor * upper_median(around);
    const double floor = jump_floor * base[i - 1];
    // With a median of 0.1 and a previous base of 1000, the larger of 2 and 5 applies, and a step
    // of exactly 5 still counts. A NaN median would pass through std::max and reject nothing,
    // hence the check.
    const double threshold = std::isnan(scaled_median) ? floor : std::max(scaled_median, floor);
    if (threshold > std::abs(step[i])) {
      continue;
    }
    if (i >= 2 && !neighbour_passes(step[i - 1], step[i])) {
      continue;
    }
    if (i + 1 <= count - 1 && !neighbour_passes(step[i + 1], step[i])) {
      continue;
    }
    jumps.push_back(i);
  }
  return jumps;
}

}  // namespace

std::vector<std::size_t> binance_oi_indices(std::span<const types::OiPoint> series) {
  std::vector<std::size_t> positions;
  for (std::size_t n = 0; n < series.size(); ++n) {
    if (types::venue_info(series[n].exchange).oi_history_source && series[n].base > 0) {
      positions.push_back(n);
    }
  }
  return positions;
}

std::vector<std::int64_t> oi_times_at(std::span<const std::size_t> positions, std::span<const types::OiPoint> series) {
  std::vector<std::int64_t> times;
  times.reserve(positions.size());
  for (const auto position : positions) {
    times.push_back(series[position].ts);
  }
  return times;
}

std::vector<double> oi_bases_at(std::span<const std::size_t> positions, std::span<const types::OiPoint> series) {
  std::vector<double> bases;
  bases.reserve(positions.size());
  for (const auto position : positions) {
    bases.push_back(series[position].base);
  }
  return bases;
}

double upper_median(std::span<double> values) {
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  // A plain < is not a valid ordering for nth_element once a NaN is present; the total order ranks
  // NaNs too.
  std::nth_element(values.begin(), middle, values.end(),
                   [](double a, double b) { return std::strong_order(a, b) < 0; });
  return *middle;
}

void clean_oi_series(std::vector<types::OiPoint>& points) {
  const auto positions = binance_oi_indices(points);
  if (positions.size() < min_positions) {
    return;
  }
  const auto ts = oi_times_at(positions, points);
  const auto base = oi_bases_at(positions, points);
  const std::size_t count = positions.size();
  // The first point and steps across a gap stay 0, so they can't become jumps.
  std::vector<double> step(count, 0.0);
  for (std::size_t n = 1; n < count; ++n) {
    if (ts[n] - ts[n - 1] <= step_window_ms) {
      step[n] = base[n] - base[n - 1];
    }
  }
  const auto jumps = find_jumps(base, step);
  std::vector<bool> taken(jumps.size(), false);
  for (std::size_t a = 0; a < jumps.size(); ++a) {
    if (taken[a]) {
      continue;
    }
    for (std::size_t b = a + 1; b < jumps.size(); ++b) {
      if (taken[b]) {
        continue;
      }
      const std::size_t opening = jumps[a];
      const std::size_t closing = jumps[b];
      // Stopping here relies on ascending times: every later jump would be further away still.
      if (ts[closing] - ts[opening] > pair_horizon_ms) {
        break;
      }
      if (!mirrors(step[closing], step[opening])) {
        continue;
      }
      // The shift keeps the opening step's sign: +100 and -90 give 95, which lowers the points,
      // while -100 and +90 give -95, which raises them.
      const double shift = (step[opening] - step[closing]) * 0.5;
      // A level at or below the shift would end at 0 or less, so the whole stretch then stays
      // unchanged, though the pair is still used up.
      const bool dips = std::any_of(base.begin() + static_cast<std::ptrdiff_t>(opening),
                                    base.begin() + static_cast<std::ptrdiff_t>(closing),
                                    [&](double level) { return level <= shift; });
      if (!dips) {
        // The closing point is left out because it is already back at the old level.
        for (std::size_t n = opening; n < closing; ++n) {
          auto& point = points[positions[n]];
          const double current = point.base;
          // Scaling usd with the base keeps the value per unit: base 1095 and usd 2190 shifted by
          // 95 become 1000 and 2000. Overlapping pairs can move a point twice, so the current base
          // is checked before dividing by it.
          if (current > 0) {
            point.usd = point.usd * (current - shift) / current;
          }
          point.base = current - shift;
        }
      }
      taken[a] = true;
      taken[b] = true;
      break;
    }
  }
}

}  // namespace kestrune::store
