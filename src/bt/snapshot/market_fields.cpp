// The market fields of the snapshot: what the live screen reads from tickers and statistics, rebuilt from the
// stored minutes, settlements and 5-minute and hourly records, each with the note of how.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include <fmt/format.h>

#include "bt/metrics/stress.hpp"
#include "bt/metrics/number_texts.hpp"
#include "bt/snapshot/build_snapshot.hpp"
#include "bt/snapshot/snapshot_stages.hpp"
#include "types/display_f64.hpp"
#include "types/total_order.hpp"

namespace kestrune::bt::snapshot_stages {
namespace {

constexpr std::int64_t hour_ms = 3'600'000;
constexpr std::int64_t day_ms = 86'400'000;
// A market whose last minute closed within the hour is live.
constexpr std::int64_t live_market_ms = 3'600'000;
// A settlement older than three days gives no rate.
constexpr std::int64_t funding_max_age_ms = 259'200'000;
// Mark and index minutes older than ten minutes give no basis.
constexpr std::int64_t basis_max_age_ms = 600'000;
// A 5-minute record counts while its period ended at most 20 minutes ago.
constexpr std::int64_t five_minutes_ms = 300'000;
constexpr std::int64_t fresh_5m_ms = 1'200'000;
// The newest hourly long/short record counts while its hour ended at most two hours ago.
constexpr std::int64_t fresh_1h_ms = 7'200'000;
// Binance's premium formula: interest 0.01 % per 8 hours, the premium's pull clamped to ±0.05 %.
constexpr double interest_per_hour = 0.0001 * 0.125;
constexpr double premium_clamp = 0.0005;
// A funding flip needs both rates at least this large, in percent.
constexpr double flip_min_pct = 0.01;
constexpr std::size_t oi_day_records = 24;

// An empty window is never live, so code behind this test may read the window's open and close.
bool market_live(const WindowStats& window, std::int64_t cursor) {
  return window.count > 0 && cursor - window.end_ms <= live_market_ms;
}

// An open of 50 and a last close of 52 give 4. The division needs a window with candles in it, so
// callers check market_live first.
double change_pct(const WindowStats& window) {
  return (window.last_close - window.first_open) / window.first_open * 100;
}

// The timestamp is the start of the period, so the period's length is taken off first: a record
// stamped 12:00 ended at 12:05 and counts up to and including 12:25.
bool fresh_5m(std::int64_t ts, std::int64_t cursor) {
  return cursor - ts - five_minutes_ms <= fresh_5m_ms;
}

// Leaves a note that is already there untouched, so a fallback can be offered after the branches
// that may have set a better one.
void note_if_none(SnapshotResult& result, std::string_view field, Quality q, std::string text) {
  if (!result.notes.contains(std::string(field))) {
    set_note(result, field, q, std::move(text));
  }
}

// Spot decides the price when it is live, and futures fill in only when it is not. The two volumes
// are independent of that choice: each needs just its own market to be live.
void price_and_volumes(const SnapshotInputs& in, SnapshotResult& result) {
  auto& data = result.data;
  const auto& spot = in.spot_24h;
  const auto& futures = in.futures_24h;
  const bool spot_live = market_live(spot, in.cursor);
  const bool futures_live = market_live(futures, in.cursor);
  if (spot_live) {
    data.price = spot.last_close;
    data.price_change_pct_24h = change_pct(spot);
    data.spot_volume_usd = spot.qv_sum;
    set_note(result, "price", Quality::exact, "Spot 1m close at the cursor");
    set_note(result, "price_change_pct_24h", Quality::derived,
             "Spot close vs the open 24h earlier (1m klines); Binance's 24h ticker window is not reconstructable "
             "to the second");
  } else {
    result.warnings.emplace_back("Spot ticker unavailable");
  }
  if (futures_live) {
    data.futures_volume_usd = futures.qv_sum;
    if (!data.price) {
      // The multiplier brings the futures close to the price of one coin: 0.025 with a multiplier
      // of 1000 gives 0.000025. The percentage change below needs no such step, because the
      // multiplier cancels out.
      data.price = futures.last_close / in.multiplier;
      data.price_change_pct_24h = change_pct(futures);
      set_note(result, "price", Quality::exact, "Futures 1m close at the cursor (no spot market)");
      set_note(result, "price_change_pct_24h", Quality::derived,
               "Futures close vs the open 24h earlier (no spot market)");
    }
  } else {
    result.warnings.emplace_back("Futures ticker unavailable (may not have derivatives)");
  }
  // These take effect only when neither market was live, since both branches above set the two
  // notes together with the values.
  note_if_none(result, "price", Quality::missing, "no price data at the cursor");
  note_if_none(result, "price_change_pct_24h", Quality::missing, "no price data at the cursor");
  if (spot_live) {
    set_note(result, "spot_volume_usd", Quality::derived, "Sum of spot 1m quote volume over the 24h before the cursor");
  } else {
    set_note(result, "spot_volume_usd", Quality::missing, "no spot market / no spot data");
  }
  if (futures_live) {
    set_note(result, "futures_volume_usd", Quality::derived,
             "Sum of futures 1m quote volume over the 24h before the cursor");
  } else {
    set_note(result, "futures_volume_usd", Quality::missing, "no futures data");
  }
}

struct Intervals {
  double hours = 8;
  std::vector<double> factors;  // one per settlement
};

// Starts from 8 hours and a factor of 1 for each settlement, which leaves rates unchanged, and
// replaces both when the interval can be measured from the settlement times. The factors stay
// parallel to the funding list, which the callers index side by side.
Intervals settlement_intervals(std::span<const db::FundingSettlement> funding) {
  Intervals out{.factors = std::vector<double>(funding.size(), 1.0)};
  std::vector<std::int64_t> times;
  times.reserve(funding.size());
  for (const auto& settlement : funding) {
    times.push_back(settlement.funding_time);
  }
  if (const auto measured = funding_intervals(times)) {
    out.hours = measured->current_hours;
    out.factors = measured->factors;
  }
  return out;
}

// Fills the rate in two units: the data fields hold percent, result.funding_rate a plain fraction.
// With a last rate of 0.0001 and a factor of 2 the settled values are 0.02 percent and 0.0002. The
// predicted rate is preferred, and the settled one is used when there are no premium minutes.
void funding_rate(const SnapshotInputs& in, const Intervals& intervals, SnapshotResult& result) {
  auto& data = result.data;
  // A single settlement shows no interval, so the field stays empty and the 8-hour default serves
  // only the calculation.
  if (in.funding.size() >= 2) {
    data.funding_interval_hours = intervals.hours;
  }
  // The empty test must come first, because the age test and the code below read the last
  // settlement.
  if (in.funding.empty() || in.cursor - in.funding.back().funding_time > funding_max_age_ms) {
    result.warnings.emplace_back("Funding rate unavailable");
    set_note(result, "funding_rate_8h", Quality::missing, "no funding settlement before the cursor");
    return;
  }
  const double rate = in.funding.back().rate;
  const double factor = intervals.factors.back();
  const double settled_pct = rate * 100 * factor;
  const std::string suffix =
      std::abs(intervals.hours - 8) <= 1e-9
          ? std::string()
          : fmt::format(" This coin settles every {}h, so the rate is normalised to an 8h-equivalent (x{})",
                        types::display_f64(intervals.hours), types::display_f64(8 / intervals.hours));
  if (in.premium.empty()) {
    data.funding_rate_8h = settled_pct;
    // One eighth of the 8-hour rate, whatever the coin's own settlement interval is, because the
    // factor has already been applied.
    data.funding_rate_1h = settled_pct * 0.125;
    result.funding_rate = rate * factor;
    set_note(result, "funding_rate_8h", Quality::approx,
             "Premium-index history unavailable, so this is the LAST SETTLED rate, not the predicted rate the tool "
             "shows." + suffix);
    return;
  }
  // Later minutes weigh more: minute k of m counts k times.
  double weighted = 0;
  // Premiums of 0.0001, 0.0002 and 0.0003 get the weights 1, 2 and 3, so the result is 0.0014 / 6,
  // about 0.000233, against a plain mean of 0.0002. The sum of weights cannot be zero here, since
  // an empty list returned above.
  double weights = 0;
  for (std::size_t k = 0; k < in.premium.size(); ++k) {
    weighted += static_cast<double>(k + 1) * in.premium[k];
    weights += static_cast<double>(k + 1);
  }
  const double premium = weighted / weights;
  // Interest grows with the interval: 0.0001 for 8 hours, 0.00005 for 4. Premium and interest are
  // both per settlement at this point; the factor is applied only after the clamp.
  const double interest = intervals.hours * interest_per_hour;
  // While the premium lies within 0.0005 of the interest, the result is the interest itself: at 8
  // hours a premium of 0.0003 is pulled by -0.0002 to 0.0001. Beyond that the pull stops growing:
  // a premium of 0.001 is pulled by only -0.0005, to 0.0005.
  const double predicted = premium + std::min(premium_clamp, std::max(-premium_clamp, interest - premium));
  data.funding_rate_8h = 100 * predicted * factor;
  data.funding_rate_1h = *data.funding_rate_8h * 0.125;
  result.funding_rate = predicted * factor;
  set_note(result, "funding_rate_8h", Quality::derived,
           fmt::format("Predicted funding rate for the next settlement, rebuilt from {} premium-index minutes with "
                       "Binance's formula (the tool shows this live prediction). Last settled rate was {}.{}",
                       in.premium.size(), format_signed_pct(settled_pct, 4), suffix));
}

// Runs after funding_rate, because the note on the annualized cost depends on whether that step
// filled the 8-hour rate. Only the note is written here, not the cost.
void funding_history(const SnapshotInputs& in, const Intervals& intervals, SnapshotResult& result) {
  auto& data = result.data;
  if (data.funding_rate_8h) {
    set_note(result, "annualized_funding_cost_pct", Quality::derived, "8h rate x3 x365 (the tool's convention)");
  } else {
    set_note(result, "annualized_funding_cost_pct", Quality::missing, "needs the funding rate");
  }
  if (in.funding.size() < 2) {
    set_note(result, "funding_avg_7d_pct", Quality::missing, "needs at least 2 settlements");
    return;
  }
  std::vector<double> normalised;
  normalised.reserve(in.funding.size());
  // Each settlement uses its own factor, so a history in which the interval changed is still
  // compared on one scale.
  for (std::size_t i = 0; i < in.funding.size(); ++i) {
    normalised.push_back(in.funding[i].rate * 100 * intervals.factors[i]);
  }
  const double latest = normalised.back();
  // The latest settlement is left out, so that it can be compared with the average of those before
  // it. At least two settlements are certain here, so the divisor is at least 1.
  const double average = std::accumulate(normalised.begin(), normalised.end() - 1, 0.0) /
                         static_cast<double>(normalised.size() - 1);
  data.funding_avg_7d_pct = average;
  // A latest rate of 0.02 against an average of -0.015 is "to_positive"; against -0.005 it is no
  // flip, because the average is too close to zero. Without a flip the field stays empty.
  if (std::abs(latest) >= flip_min_pct && std::abs(average) >= flip_min_pct) {
    if (latest > 0 && average < 0) {
      data.funding_flip = "to_positive";
    } else if (latest < 0 && average > 0) {
      data.funding_flip = "to_negative";
    }
  }
  set_note(result, "funding_avg_7d_pct", Quality::derived,
           "Mean of the 21 settlements before the latest one, each normalised to an 8h-equivalent (a 'week' only "
           "for 8h-interval coins)");
}

void basis(const SnapshotInputs& in, SnapshotResult& result) {
  auto& data = result.data;
  // The zero test guards the division. A mark of 101 over an index of 100 gives 1 percent, and a
  // mark below the index gives a negative basis.
  if (in.mark && in.index && in.index->close != 0 &&
      in.cursor - std::max(in.mark->open_time, in.index->open_time) <= basis_max_age_ms) {
    data.index_price = in.index->close;
    data.basis_pct = (in.mark->close - in.index->close) / in.index->close * 100;
    set_note(result, "basis_pct", Quality::derived,
             "Mark vs index price, 1m closes at the cursor (the tool uses instantaneous values)");
  } else {
    set_note(result, "basis_pct", Quality::missing, "no mark/index price at the cursor");
  }
}

void open_interest(const SnapshotInputs& in, SnapshotResult& result) {
  auto& data = result.data;
  // The later use of oi_5m in the change calculation relies on this flag, which is true only when
  // the record exists.
  const bool fresh = in.oi_5m && fresh_5m(in.oi_5m->ts, in.cursor);
  if (!fresh) {
    result.warnings.emplace_back("Open interest unavailable");
    set_note(result, "open_interest_usd", Quality::missing,
             "Binance only serves open-interest history for ~30 days; nothing recorded for this time");
  } else {
    data.open_interest_usd = in.oi_5m->v1;
    data.open_interest_contracts = in.oi_5m->v2;
    set_note(result, "open_interest_usd", Quality::exact,
             "Binance 5m open-interest history, last fully elapsed period (up to 5 min older than the live tool's "
             "instantaneous value)");
  }
  // The change needs an unbroken day: with the cursor at 15:20 the oldest of the 24 records must
  // be stamped 15:00 the day before. A gap would push the oldest record further back and make the
  // change span more than a day, so it gives no value.
  if (fresh && in.oi_1h.size() == oi_day_records &&
      bar_start(in.cursor, hour_ms) == in.oi_1h.front().ts + day_ms && in.oi_1h.front().v1 != 0) {
    const double oldest = in.oi_1h.front().v1;
    // An open interest of 105 million now against 100 million in the oldest record gives 5
    // percent.
    data.oi_change_pct_24h = (in.oi_5m->v1 - oldest) / oldest * 100;
    set_note(result, "oi_change_pct_24h", Quality::derived,
             "OI now (freshest completed 5m record) vs the hourly record 24h earlier; the tool uses the still-forming "
             "hourly record as its last point");
  } else {
    set_note(result, "oi_change_pct_24h", Quality::missing, "needs the ~30-day open-interest history");
  }
}

// An absent record and a stale one look the same to the caller: both give none.
std::optional<double> fresh_value(const std::optional<TimedValue>& record, std::int64_t cursor) {
  if (record && fresh_5m(record->ts, cursor)) {
    return record->v1;
  }
  return std::nullopt;
}

// The hourly range of the global ratio, with the 5-minute value as its last point; without one, the newest hourly
// value stands in for it.
void ratio_range(const SnapshotInputs& in, SnapshotResult& result) {
  auto& data = result.data;
  // The hour's length is taken off first, so a record stamped 12:00 ended at 13:00 and counts up
  // to and including 15:00.
  if (in.glsr_1h.empty() || in.cursor - in.glsr_1h.back().ts - hour_ms > fresh_1h_ms) {
    return;
  }
  std::vector<double> values;
  values.reserve(in.glsr_1h.size() + 1);
  for (const auto& record : in.glsr_1h) {
    values.push_back(record.v1);
  }
  // A range needs two values. With the 5-minute ratio one hourly record is enough; without it two
  // hourly records are required.
  if (data.global_long_short_ratio) {
    values.push_back(*data.global_long_short_ratio);
  } else if (values.size() < 2) {
    return;
  }
  // A NaN must be skipped, because as the first value it would seed both ends of the range and no
  // later comparison could replace it.
  for (const double value : values) {
    if (std::isnan(value)) {
      continue;
    }
    data.global_ratio_24h_min = std::min(data.global_ratio_24h_min.value_or(value), value);
    data.global_ratio_24h_max = std::max(data.global_ratio_24h_max.value_or(value), value);
  }
  // The last element is the 5-minute ratio when there was one, otherwise the newest hourly value.
  const double current = values.back();
  if (!data.global_long_short_ratio) {
    data.global_long_short_ratio = current;
  }
  // For the values 1.8, 2.0 and 2.4 with 2.4 last, the maximum equals the current value and the
  // result is "high". When all values are equal both tests would hold, and "low" wins because it
  // is asked first. A NaN as the current value matches neither.
  if (data.global_ratio_24h_min && *data.global_ratio_24h_min >= current) {
    data.ratio_extreme = "low";
  } else if (data.global_ratio_24h_max && *data.global_ratio_24h_max <= current) {
    data.ratio_extreme = "high";
  }
}

void long_short(const SnapshotInputs& in, SnapshotResult& result) {
  auto& data = result.data;
  data.global_long_short_ratio = fresh_value(in.glsr_5m, in.cursor);
  data.top_trader_account_ratio = fresh_value(in.ttar_5m, in.cursor);
  data.top_trader_position_ratio = fresh_value(in.ttpr_5m, in.cursor);
  // This test has to stay before ratio_range, which may fill the field from an hourly record;
  // after it, the missing 5-minute value would go without a warning.
  if (!data.global_long_short_ratio) {
    result.warnings.emplace_back("Global long/short ratio unavailable");
  }
  ratio_range(in, result);
  // The pairs copy the values when the loop starts, so the loop must follow ratio_range for the
  // notes to see a ratio filled in there.
  for (const auto& [field, value] : {std::pair{"global_long_short_ratio", data.global_long_short_ratio},
                                     std::pair{"top_trader_position_ratio", data.top_trader_position_ratio},
                                     std::pair{"top_trader_account_ratio", data.top_trader_account_ratio}}) {
    if (value) {
      set_note(result, field, Quality::exact, "Binance 5m long/short series, last fully elapsed period");
    } else {
      set_note(result, field, Quality::missing,
               "Binance only serves long/short history for ~30 days; nothing recorded for this time");
    }
  }
}

// Prefers the recorded 5-minute ratio and falls back to the last futures minutes when that record
// is absent or too old.
void taker_flow(const SnapshotInputs& in, SnapshotResult& result) {
  auto& data = result.data;
  const auto& futures = in.futures_24h;
  if (const auto ratio = fresh_value(in.taker_5m, in.cursor)) {
    data.taker_buy_sell_ratio = ratio;
    // Total volume less taker-buy volume is the taker-sell volume. The test above keeps it over
    // zero, so the division is defined: a volume of 100 with 60 bought gives 60 / 40 = 1.5.
    set_note(result, "taker_buy_sell_ratio", Quality::exact, "Binance 5m taker buy/sell series, last completed period");
  } else if (market_live(futures, in.cursor) && futures.taker_buy_5 > 0 && futures.taker_buy_5 < futures.volume_5) {
    data.taker_buy_sell_ratio = futures.taker_buy_5 / (futures.volume_5 - futures.taker_buy_5);
    set_note(result, "taker_buy_sell_ratio", Quality::derived,
             "Taker-buy volume / taker-sell volume over the last five 1m futures bars");
  } else {
    set_note(result, "taker_buy_sell_ratio", Quality::missing, "no taker data");
  }
}

// Both figures come from the same closes, and both need 16 of them. The warning, which names both,
// hangs on the RSI alone.
void momentum(const SnapshotInputs& in, SnapshotResult& result) {
  auto& data = result.data;
  data.rsi_14 = compute_rsi_14(in.hourly_closes);
  data.realized_vol_24h_pct = compute_realized_vol(in.hourly_closes);
  if (!data.rsi_14) {
    result.warnings.emplace_back("Klines unavailable (RSI/vol)");
  }
  if (data.rsi_14) {
    set_note(result, "rsi_14", Quality::derived, "Wilder RSI(14) on the last 100 hourly futures closes, forming hour included");
  } else {
    set_note(result, "rsi_14", Quality::missing, "needs 16+ hourly bars");
  }
  if (data.realized_vol_24h_pct) {
    set_note(result, "realized_vol_24h_pct", Quality::derived, "Std of the last 24 hourly returns x sqrt(24)");
  } else {
    set_note(result, "realized_vol_24h_pct", Quality::missing, "needs 16+ hourly bars");
  }
}

// Spot and futures days are paired by position, newest first, not by date, as the live tool pairs them.
void weekly_median(const SnapshotInputs& in, SnapshotResult& result) {
  const auto& spot = in.spot_daily_qv;
  const auto& futures = in.futures_daily_qv;
  if (spot.empty() && futures.empty()) {
    result.warnings.emplace_back("Weekly volume history unavailable (needed for volume spike check)");
    set_note(result, "weekly_volume_median_usd", Quality::missing, "no complete daily volume history");
    return;
  }
  // The longer history sets the number of days, and a side that has run out counts as zero: with 7
  // spot and 3 futures days, the last 4 sums are spot volume only.
  const std::size_t days = std::max(spot.size(), futures.size());
  std::vector<double> sums(days);
  for (std::size_t i = 0; i < days; ++i) {
    sums[i] = (i < spot.size() ? spot[i] : 0) + (i < futures.size() ? futures[i] : 0);
  }
  // A plain less-than would break the ordering that std::sort requires if a sum were NaN.
  std::sort(sums.begin(), sums.end(), types::TotalLess{});
  // Seven days take the element at index 3. An even count takes the mean of the middle two: 10,
  // 20, 30 and 40 give 25. The early return above guarantees at least one day.
  result.data.weekly_volume_median_usd =
      days % 2 == 1 ? sums[days / 2] : (sums[days / 2 - 1] + sums[days / 2]) / 2;
  set_note(result, "weekly_volume_median_usd", Quality::derived,
           "Median of the last 7 complete daily spot+futures quote volumes (index-paired, as the tool does)");
}

}  // namespace

// Runs the steps that fill the data, notes and warnings of one shared result. Both funding steps
// use the same measured intervals, and funding_history must follow funding_rate, whose value it
// checks. The warnings keep the order of these calls.
void market_fields(const SnapshotInputs& inputs, SnapshotResult& result) {
  price_and_volumes(inputs, result);
  const auto intervals = settlement_intervals(inputs.funding);
  funding_rate(inputs, intervals, result);
  funding_history(inputs, intervals, result);
  basis(inputs, result);
  open_interest(inputs, result);
  long_short(inputs, result);
  taker_flow(inputs, result);
  momentum(inputs, result);
  weekly_median(inputs, result);
}

}  // namespace kestrune::bt::snapshot_stages
