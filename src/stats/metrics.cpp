/*
 * Turns one set of gathered inputs into the catalogue's values. compute_metrics copies or derives
 * them, leaving a Metric absent when an input it needs is missing, and the functions above it do
 * the numeric work. Its order matters: fdv_mcap, oi_mcap and vol_ratio read a market cap or a
 * weekly median that earlier lines have set. No state is kept, so the same inputs and time give
 * the same values.
 */
#include "stats/metrics.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>

#include "types/venue.hpp"

namespace kestrune::stats {
namespace {

constexpr std::size_t rsi_period = 14;
constexpr std::size_t rv_returns = 24;
// 26 closes, not 25: the newest hour is still open, so one more close than the returns need is asked for.
constexpr std::size_t rv_min_closes = 26;
// The square root of 8760, the hours of a 365-day year; it scales an hourly deviation to a yearly
// one.
constexpr double sqrt_hours_per_year = 93.59487165438073;
constexpr std::int64_t day_ago_ms = 86400000;
// One millisecond short of 3 hours, so a point exactly 3 hours off is too far.
constexpr std::int64_t oi_reference_reach_ms = 10799999;
constexpr std::size_t min_daily_volumes = 3;
constexpr std::size_t min_funding_rates = 3;
constexpr double hours_per_day = 24;
constexpr double days_per_year = 365;

// Only JSON numbers count; null, texts and missing members leave the value absent.
Metric cg_number(const std::optional<boost::json::value>& market, std::string_view key) {
  // An absent market, or one that is no JSON object, reads like an object without the member.
  const auto* object = market ? market->if_object() : nullptr;
  const auto* member = object == nullptr ? nullptr : object->if_contains(key);
  if (member == nullptr || !member->is_number()) {
    return std::nullopt;
  }
  return member->to_number<double>();
}

bool positive(const Metric& value) { return value && *value > 0; }

}  // namespace

// 8 hours give 3 settlements a day, 4 hours give 6. The interval must be above 0.
double funding_settlements_per_day(double funding_hours) { return hours_per_day / funding_hours; }

// A plain sum without compounding: 0.01 % every 8 hours is 0.01 × 3 × 365 = 10.95 % a year.
double annualised_funding(double rate_pct, double funding_hours) {
  return rate_pct * funding_settlements_per_day(funding_hours) * days_per_year;
}

double median_finite(std::vector<double> values) {
  // NaN has no place in an ordering, so it must go before the sort.
  std::erase_if(values, [](double value) { return !std::isfinite(value); });
  if (values.empty()) {
    return 0;
  }
  std::ranges::sort(values);
  // Four values give middle 2 and the mean of indexes 1 and 2; five give index 2 itself.
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

Metric wilder_rsi(std::span<const double> closes) {
  if (closes.size() < rsi_period + 1) {
    return std::nullopt;
  }
  // The first 14 changes seed both averages as plain means. Each later change enters with weight
  // 1/14 against 13/14 for the past, so the result depends on how far back the closes reach.
  double gain = 0;
  double loss = 0;
  for (std::size_t index = 1; index <= rsi_period; ++index) {
    const double change = closes[index] - closes[index - 1];
    gain += std::max(change, 0.0);
    loss += std::max(-change, 0.0);
  }
  gain /= rsi_period;
  loss /= rsi_period;
  for (std::size_t index = rsi_period + 1; index < closes.size(); ++index) {
    const double change = closes[index] - closes[index - 1];
    gain = (gain * (rsi_period - 1) + std::max(change, 0.0)) / rsi_period;
    loss = (loss * (rsi_period - 1) + std::max(-change, 0.0)) / rsi_period;
  }
  // Without a loss the division below has no finite result, so a series that never fell reads 100.
  if (loss == 0) {
    return 100.0;
  }
  return 100 - 100 / (1 + gain / loss);
}

Metric realised_vol(std::span<const double> closes) {
  if (closes.size() < rv_min_closes) {
    return std::nullopt;
  }
  std::vector<double> returns;
  for (std::size_t back = 0; back < rv_returns; ++back) {
    // Counts back from the newest close: with 26 closes the index runs from 25 down to 2, so index
    // - 1 stays in range.
    const std::size_t index = closes.size() - 1 - back;
    returns.push_back(std::log(closes[index] / closes[index - 1]));
  }
  const double mean = std::accumulate(returns.begin(), returns.end(), 0.0) / static_cast<double>(returns.size());
  double squares = 0;
  for (const double value : returns) {
    squares += (value - mean) * (value - mean);
  }
  // Divides by 23, one less than the number of returns, for the sample deviation. An hourly
  // deviation of 0.01 gives about 93.6 %.
  return std::sqrt(squares / static_cast<double>(returns.size() - 1)) * sqrt_hours_per_year * 100;
}

Metric oi_change(std::span<const types::OiPoint> series, std::int64_t now_ms) {
  const std::int64_t target = now_ms - day_ago_ms;
  double now_sum = 0;
  double then_sum = 0;
  // A venue adds to both sums or to neither; otherwise one without a point near the target would
  // show up as a jump in open interest.
  for (const auto venue : types::all_venues) {
    const types::OiPoint* latest = nullptr;
    const types::OiPoint* reference = nullptr;
    for (const auto& point : series) {
      if (point.exchange != venue) {
        continue;
      }
      // Relies on the series being in time order: the last match is the venue's newest point.
      latest = &point;
      if (reference == nullptr || std::llabs(point.ts - target) < std::llabs(reference->ts - target)) {
        reference = &point;
      }
    }
    if (reference != nullptr && std::llabs(reference->ts - target) <= oi_reference_reach_ms) {
      now_sum += latest->usd;
      then_sum += reference->usd;
    }
  }
  // Also catches the case where no venue qualified, as both sums are then 0.
  if (then_sum <= 0) {
    return std::nullopt;
  }
  return (now_sum / then_sum - 1) * 100;
}

MetricValues compute_metrics(const StatsInputs& inputs, std::int64_t now_ms) {
  MetricValues values;
  const auto& binance = inputs.binance;
  values.funding_hours = binance.funding_hours;
  if (binance.ticker) {
    values.price = binance.ticker->last_price;
    values.chg24 = binance.ticker->change_pct;
    values.fut_vol = binance.ticker->quote_volume;
  }
  values.spot_vol = binance.spot_quote_volume;
  if (binance.premium) {
    // A mark that did not read as a positive price is no basis, as an index that did not is none.
    if (binance.premium->index > 0 && binance.premium->mark > 0) {
      values.basis = (binance.premium->mark / binance.premium->index - 1) * 100;
    }
    // Percent per settlement, whatever the interval; it is not rescaled to 8 hours. A rate of
    // 0.0001 becomes 0.01.
    values.funding8 = binance.premium->funding_rate * 100;
    values.funding_ann = annualised_funding(*values.funding8, binance.funding_hours);
  }
  if (inputs.funding_pct.size() >= min_funding_rates) {
    values.funding7d = std::accumulate(inputs.funding_pct.begin(), inputs.funding_pct.end(), 0.0) /
                       static_cast<double>(inputs.funding_pct.size());
  }

  const auto& market = inputs.cg_market;
  values.mcap = cg_number(market, "market_cap");
  values.fdv = cg_number(market, "fully_diluted_valuation");
  values.circ = cg_number(market, "circulating_supply");
  values.max_supply = cg_number(market, "max_supply");
  values.total_supply = cg_number(market, "total_supply");
  values.ath = cg_number(market, "ath");
  values.ath_chg = cg_number(market, "ath_change_percentage");
  if (values.fdv && positive(values.mcap)) {
    values.fdv_mcap = *values.fdv / *values.mcap;
  }
  // A max_supply that is a number, 0 included, is the divisor; only a missing one falls back to the total.
  const Metric divisor = values.max_supply ? values.max_supply : values.total_supply;
  if (values.circ && positive(divisor)) {
    values.supply = *values.circ / *divisor * 100;
  }

  // A sum of 0, as when no venue has a reading, leaves oi absent instead of showing 0.
  if (inputs.oi_now_usd > 0) {
    values.oi = inputs.oi_now_usd;
    if (positive(values.mcap)) {
      values.oi_mcap = inputs.oi_now_usd / *values.mcap * 100;
    }
  }
  values.oi_chg = oi_change(inputs.oi_series, now_ms);

  // The median is 0 when no volume is finite; the positive() test below then keeps vol_ratio
  // absent.
  if (binance.daily_volumes.size() >= min_daily_volumes) {
    values.wk_med = median_finite(binance.daily_volumes);
  }
  if (values.fut_vol && positive(values.wk_med)) {
    values.vol_ratio = *values.fut_vol / *values.wk_med;
  }

  if (const auto& positioning = inputs.positioning) {
    values.global_ls = positioning->gls;
    values.top_pos_ls = positioning->tpl;
    values.top_acc_ls = positioning->tal;
    values.taker = positioning->taker;
    // The logarithm needs both ratios above 0. 1.5 against 1.2 gives ln 1.25, about 0.223; equal
    // ratios give 0.
    if (positioning->gls > 0 && positioning->tpl > 0) {
      values.diverge = std::log(positioning->gls / positioning->tpl);
    }
  }
  // Both read the same closes but differ in their minimum: 20 closes give an rsi and no rv.
  values.rsi = wilder_rsi(binance.closes);
  values.rv = realised_vol(binance.closes);
  return values;
}

}  // namespace kestrune::stats
