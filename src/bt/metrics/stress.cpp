/*
 * Derives ratios from the raw market figures and scores leverage stress from them.
 * fill_derived_ratios must run before stress_score on a record whose ratios are not yet filled,
 * because the components read the derived fields. The score exists only when every component had
 * its input; otherwise the record receives just the count of those that did. funding_intervals
 * stands apart and works out, from settlement times, the factors that bring funding rates to an
 * 8-hour basis.
 */
#include "bt/metrics/stress.hpp"

#include <cmath>

#include "tools/stress_score.hpp"
#include "types/json_write.hpp"

namespace kestrune::bt {
namespace {

// NaN counts as zero here, so a divisor that passes is a real, non-zero number.
bool non_zero(double value) { return value != 0 && !std::isnan(value); }

// The component keeps its maximum and earns no points, so it stays visible in the list with its
// reason.
StressComponent unused(std::string_view name, double max, std::string_view why) {
  return {.name = name, .used = false, .max = max, .points = 0, .why = why};
}

StressComponent used(std::string_view name, double max, double points, std::string_view note = {}) {
  return {.name = name, .used = true, .max = max, .points = points, .why = note};
}

// std::fmin and std::fmax pass over a NaN operand, as the scoring wants.
std::vector<StressComponent> components_of(const Data& data) {
  std::vector<StressComponent> out;
  out.reserve(stress_component_count);
  // A ratio of 20% earns 10 points, 30% earns 15, and from 40% the cap of 20 holds.
  if (data.oi_market_cap_ratio) {
    out.push_back(used("OI / Market cap", 20, std::fmin(*data.oi_market_cap_ratio / 20 * 10, 20)));
  } else {
    out.push_back(unused("OI / Market cap", 20, "needs open interest and market cap"));
  }
  // Only the size matters, not the sign: 0.05% earns 10 points and 0.1% reaches the cap.
  if (data.funding_rate_8h) {
    out.push_back(used("Funding", 20, std::fmin(std::fabs(*data.funding_rate_8h) / 0.05 * 10, 20)));
  } else {
    out.push_back(unused("Funding", 20, "funding unavailable"));
  }
  // Equal FDV and market cap earn nothing; a ratio of 2 earns 7.5 and a ratio of 3 the full 15.
  if (data.fdv_mcap_ratio) {
    out.push_back(used("FDV / Market cap", 15, std::fmin(std::fmax(*data.fdv_mcap_ratio - 1, 0) * 0.5 * 15, 15)));
  } else {
    out.push_back(unused("FDV / Market cap", 15, "needs FDV and market cap"));
  }
  if (data.ratio_extreme) {
    out.push_back(used("L/S at 24h extreme", 15, 15));
  } else if (data.global_long_short_ratio) {
    out.push_back(used("L/S at 24h extreme", 15, 0, "L/S available, not at an extreme"));
  } else {
    out.push_back(unused("L/S at 24h extreme", 15, "no long/short data"));
  }
  // A flag that is present but false still counts as used, with 0 points; only an absent one makes
  // the score partial.
  if (data.divergence_flag) {
    out.push_back(used("Crowd/smart-money divergence", 15, *data.divergence_flag ? 15 : 0));
  } else {
    out.push_back(unused("Crowd/smart-money divergence", 15, "needs global and top-trader long/short ratios"));
  }
  // A premium of 0.6 or a discount of 0.3 reaches the cap of 15.
  if (data.basis_pct) {
    // A discount is scored twice as steeply as a premium.
    const double scale = *data.basis_pct >= 0 ? 0.3 : 0.15;
    out.push_back(used("Basis", 15, std::fmin(std::fabs(*data.basis_pct) / scale * 7.5, 15)));
  } else {
    out.push_back(unused("Basis", 15, "basis unavailable"));
  }
  return out;
}

}  // namespace

// Fills the record in place. A field whose inputs are missing is left as it was, not cleared.
void fill_derived_ratios(Data& data) {
  if (data.open_interest_usd && data.market_cap && non_zero(*data.market_cap)) {
    data.oi_market_cap_ratio = *data.open_interest_usd / *data.market_cap * 100;
  }
  if (data.futures_volume_usd && data.spot_volume_usd && non_zero(*data.spot_volume_usd)) {
    data.futures_spot_volume_ratio = *data.futures_volume_usd / *data.spot_volume_usd;
  }
  if (data.weekly_volume_median_usd && non_zero(*data.weekly_volume_median_usd)) {
    // One missing leg counts as zero here, whereas the futures to spot ratio above needs both.
    const double volume = data.spot_volume_usd.value_or(0) + data.futures_volume_usd.value_or(0);
    if (volume > 0) {
      data.volume_24h_median_ratio = volume / *data.weekly_volume_median_usd;
      data.volume_spike_flag = *data.volume_24h_median_ratio >= 2;
    }
  }
  // Three 8-hour periods make a day: a rate of 0.01 costs 0.03 a day and 10.95 a year.
  if (data.funding_rate_8h) {
    data.daily_funding_cost_pct = *data.funding_rate_8h * 3;
    data.annualized_funding_cost_pct = *data.funding_rate_8h * 3 * 365;
  }
  if (data.global_long_short_ratio && (data.top_trader_position_ratio || data.top_trader_account_ratio)) {
    const double top = data.top_trader_position_ratio ? *data.top_trader_position_ratio : *data.top_trader_account_ratio;
    data.divergence_flag = top > 1.2 && *data.global_long_short_ratio < 0.8;
  }
  if (data.fdv && data.market_cap && non_zero(*data.market_cap)) {
    data.fdv_mcap_ratio = *data.fdv / *data.market_cap;
  }
  // Total supply stands in when the maximum is absent, zero or NaN.
  const auto& supply = data.max_supply && non_zero(*data.max_supply) ? data.max_supply : data.total_supply;
  if (supply && non_zero(*supply) && data.circulating_supply) {
    data.circulating_pct_of_max = *data.circulating_supply / *supply * 100;
  }
}

StressScore stress_score(Data& data) {
  StressScore out{.components = components_of(data)};
  double points = 0;
  double max = 0;
  for (const auto& component : out.components) {
    out.used += component.used ? 1 : 0;
    points += component.points;
    max += component.max;
  }
  // A partial result returns before any score or label is set, so both stay empty and are written
  // as null.
  if (out.used < stress_component_count) {
    data.composite_partial = static_cast<std::int64_t>(out.used);
    return out;
  }
  // The component maxima add up to 100, so the score equals the rounded points.
  const double score = std::fmin(std::round(points / max * 100), 100);
  out.score = static_cast<std::int64_t>(score);
  out.label = std::string(tools::stress_label(score));
  data.composite_score = out.score;
  data.composite_label = out.label;
  return out;
}

std::string StressScore::to_json() const {
  types::JsonText out;
  out.begin_object().key("score").opt_i64(score).key("label");
  if (label) {
    out.str(*label);
  } else {
    out.null();
  }
  out.key("used").u64(used).key("total").u64(total).key("components").begin_array();
  for (const auto& component : components) {
    out.begin_object()
        .key("name")
        .str(component.name)
        .key("used")
        .boolean(component.used)
        .key("max")
        .f64(component.max)
        .key("points")
        .f64(component.points)
        .key("why")
        .str(component.why)
        .end_object();
  }
  out.end_array().end_object();
  return out.take();
}

// Expects ascending times in milliseconds and returns one factor for each. Settlements 4 hours
// apart get a factor of 2, hourly ones 8.
std::optional<FundingIntervals> funding_intervals(std::span<const std::int64_t> times) {
  if (times.size() < 2) {
    return std::nullopt;
  }
  constexpr double hour_ms = 3'600'000;
  FundingIntervals out;
  out.factors.reserve(times.size());
  for (std::size_t index = 0; index < times.size(); ++index) {
    // The first time has no predecessor and borrows the gap to the second.
    const auto span = index == 0 ? times[1] - times[0] : times[index] - times[index - 1];
    // Rounding absorbs small shifts in the settlement times. The floor of one hour keeps two equal
    // times from causing a division by zero.
    const double hours = std::fmax(std::round(static_cast<double>(span) / hour_ms), 1);
    out.factors.push_back(8 / hours);
    // Overwritten on every pass, so it ends as the latest gap.
    out.current_hours = hours;
  }
  return out;
}

}  // namespace kestrune::bt
