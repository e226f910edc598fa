// The metric values of the statistics catalogue, computed from the gathered inputs, and the small numeric
// rules behind them. An absent value is one its source did not give; a present one may still be non-finite
// (it is then written as null).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "stats/stats_inputs.hpp"

namespace kestrune::stats {

using Metric = std::optional<double>;

struct MetricValues {
  double price = 0;  // 0 when the futures ticker failed
  Metric chg24, fut_vol, spot_vol, basis, funding8, funding_ann, funding7d;
  Metric mcap, fdv, fdv_mcap, supply, circ, max_supply, total_supply, ath, ath_chg;
  Metric oi, oi_mcap, oi_chg;
  Metric wk_med, vol_ratio;
  Metric global_ls, top_pos_ls, top_acc_ls, taker, diverge;
  Metric rsi, rv;
  double funding_hours = 8;  // between the symbol's settlements
};

MetricValues compute_metrics(const StatsInputs& inputs, std::int64_t now_ms);

// Settlements a day of a funding interval in hours.
double funding_settlements_per_day(double funding_hours);
// A funding rate in percent per settlement, over a year of settlements.
double annualised_funding(double rate_pct, double funding_hours);

// The middle of the finite values (the mean of the two middle ones for an even count); 0 when none.
double median_finite(std::vector<double> values);
// Wilder's RSI of period 14 over every close, oldest first; absent below 15 closes.
Metric wilder_rsi(std::span<const double> closes);
// The annualised standard deviation, in percent, of the 24 newest hourly log returns; absent below 26 closes.
Metric realised_vol(std::span<const double> closes);
// The 24-hour change of the summed open interest in percent, over the venues whose series has a point within
// 3 hours of 24 hours ago; absent when none has.
Metric oi_change(std::span<const types::OiPoint> series, std::int64_t now_ms);

}  // namespace kestrune::stats
