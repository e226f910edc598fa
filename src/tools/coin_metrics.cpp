/*
 * Fills a metrics record from JSON and other records through tables of member pointers, then
 * computes the ratios that need several inputs. merge_metrics and apply_coingecko_item must run
 * before derive_metrics, which reads what they stored, and metrics_to_json writes the finished
 * record out. An absent number means no value and a NaN means an unreadable one; the code below
 * keeps the two apart.
 */
#include "tools/coin_metrics.hpp"

#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include <boost/json/array.hpp>

#include "tools/answer_reads.hpp"
#include "tools/jsfmt.hpp"
#include "tools/stress_score.hpp"

namespace kestrune::tools {
namespace {

using M = CoinMetrics;

// Above this, the volume of the last day is a spike against the weekly median.
constexpr double volume_spike_ratio = 2;
// Retail short while top traders are long.
constexpr double top_trader_long_above = 1.2;
constexpr double global_short_below = 0.8;
// An 8-hour funding rate is paid three times a day.
constexpr double fundings_a_day = 3;
constexpr double days_a_year = 365;

struct GeckoField {
  std::string_view key;
  M::Number M::*member;
};

// The keys are CoinGecko's and can differ from the member names: "fully_diluted_valuation" lands
// in fdv. Price and 24 h change are not in the table because they are filled only while absent.
constexpr std::array<GeckoField, 9> gecko_fields{{
    {"market_cap", &M::market_cap},
    {"fully_diluted_valuation", &M::fdv},
    {"circulating_supply", &M::circulating_supply},
    {"total_supply", &M::total_supply},
    {"max_supply", &M::max_supply},
    {"ath", &M::ath},
    {"ath_change_percentage", &M::ath_change_pct},
    {"atl", &M::atl},
    {"atl_change_percentage", &M::atl_change_pct},
}};

// Neither zero nor NaN.
bool non_zero(const M::Number& value) {
  return value && *value != 0 && !std::isnan(*value);
}

// An absent or NaN volume counts as zero, so that the other market's volume can still stand alone
// in the day's sum.
double or_zero(const M::Number& value) {
  return value && !std::isnan(*value) ? *value : 0;
}

}  // namespace

// The order matters: merge_metrics copies by index, the first 21 entries, which end with
// realized_vol_24h_pct. A field inserted above that point pushes another out of the merge unless
// merged_field_count grows with it.
const std::array<MetricField, 39> metric_fields{{
    {"price", &M::price},
    {"price_change_pct_24h", &M::price_change_pct_24h},
    {"spot_volume_usd", &M::spot_volume_usd},
    {"futures_volume_usd", &M::futures_volume_usd},
    {"funding_rate_8h", &M::funding_rate_8h},
    {"funding_rate_1h", &M::funding_rate_1h},
    {"index_price", &M::index_price},
    {"basis_pct", &M::basis_pct},
    {"open_interest_contracts", &M::open_interest_contracts},
    {"open_interest_usd", &M::open_interest_usd},
    {"global_long_short_ratio", &M::global_long_short_ratio},
    {"top_trader_account_ratio", &M::top_trader_account_ratio},
    {"top_trader_position_ratio", &M::top_trader_position_ratio},
    {"taker_buy_sell_ratio", &M::taker_buy_sell_ratio},
    {"oi_change_pct_24h", &M::oi_change_pct_24h},
    {"funding_avg_7d_pct", &M::funding_avg_7d_pct},
    {"global_ratio_24h_min", &M::global_ratio_24h_min},
    {"global_ratio_24h_max", &M::global_ratio_24h_max},
    {"global_ratio_24h_last", &M::global_ratio_24h_last},
    {"rsi_14", &M::rsi_14},
    {"realized_vol_24h_pct", &M::realized_vol_24h_pct},
    {"weekly_volume_median_usd", &M::weekly_volume_median_usd},
    {"market_cap", &M::market_cap},
    {"fdv", &M::fdv},
    {"circulating_supply", &M::circulating_supply},
    {"total_supply", &M::total_supply},
    {"max_supply", &M::max_supply},
    {"ath", &M::ath},
    {"ath_change_pct", &M::ath_change_pct},
    {"atl", &M::atl},
    {"atl_change_pct", &M::atl_change_pct},
    {"oi_market_cap_ratio", &M::oi_market_cap_ratio},
    {"futures_spot_volume_ratio", &M::futures_spot_volume_ratio},
    {"volume_24h_median_ratio", &M::volume_24h_median_ratio},
    {"daily_funding_cost_pct", &M::daily_funding_cost_pct},
    {"annualized_funding_cost_pct", &M::annualized_funding_cost_pct},
    {"fdv_mcap_ratio", &M::fdv_mcap_ratio},
    {"circulating_pct_of_max", &M::circulating_pct_of_max},
    {"composite_score", &M::composite_score},
}};

// Integers beyond 2^53 lose their lowest digits in the conversion. A boolean, null, array or
// object falls through to NaN.
double value_as_f64(const boost::json::value& value) {
  if (value.is_double()) {
    return value.get_double();
  }
  if (value.is_int64()) {
    return static_cast<double>(value.get_int64());
  }
  if (value.is_uint64()) {
    return static_cast<double>(value.get_uint64());
  }
  if (value.is_string()) {
    return js_parse_float(value.get_string());
  }
  return std::numeric_limits<double>::quiet_NaN();
}

// Only presence is tested, so a NaN in the source replaces a number in the target, while an absent
// field leaves the target as it was.
void merge_metrics(CoinMetrics& target, CoinMetrics source) {
  for (std::size_t index = 0; index < merged_field_count; ++index) {
    const auto member = metric_fields[index].member;
    if (source.*member) {
      target.*member = source.*member;
    }
  }
  if (source.funding_flip) {
    target.funding_flip = source.funding_flip;
  }
  if (source.ratio_extreme) {
    target.ratio_extreme = source.ratio_extreme;
  }
}

void apply_coingecko_item(CoinMetrics& record, const boost::json::value& item) {
  if (!item.is_object()) {
    return;
  }
  for (const auto& field : gecko_fields) {
    if (const auto* value = present_member(item, field.key)) {
      record.*field.member = value_as_f64(*value);
    }
  }
  // A NaN already in the target counts as present and stays. A price merged earlier therefore wins
  // over the CoinGecko one.
  const auto fill_absent = [&item](M::Number& target, std::string_view key) {
    if (target) {
      return;
    }
    if (const auto* value = present_member(item, key)) {
      target = value_as_f64(*value);
    }
  };
  fill_absent(record.price, "current_price");
  fill_absent(record.price_change_pct_24h, "price_change_percentage_24h");
}

// Each result is written only when its inputs are present and otherwise keeps what it held.
// Divisors are also tested for zero and NaN; a NaN numerator passes through and makes the result
// NaN.
void derive_metrics(CoinMetrics& record) {
  auto& r = record;
  if (r.open_interest_usd && non_zero(r.market_cap)) {
    r.oi_market_cap_ratio = 100 * *r.open_interest_usd / *r.market_cap;
  }
  if (r.futures_volume_usd && non_zero(r.spot_volume_usd)) {
    r.futures_spot_volume_ratio = *r.futures_volume_usd / *r.spot_volume_usd;
  }
  // Spot 30M plus futures 90M against a median of 40M gives 3, a spike because it reaches 2.
  // Without any positive volume the flag stays unset, which is not the same as false.
  if (non_zero(r.weekly_volume_median_usd)) {
    const double day_volume = or_zero(r.spot_volume_usd) + or_zero(r.futures_volume_usd);
    if (day_volume > 0) {
      r.volume_24h_median_ratio = day_volume / *r.weekly_volume_median_usd;
      r.volume_spike_flag = *r.volume_24h_median_ratio >= volume_spike_ratio;
    }
  }
  // Simple multiplication without compounding: 0.01 % per 8 h becomes 0.03 % a day and 10.95 % a
  // year.
  if (r.funding_rate_8h) {
    r.daily_funding_cost_pct = *r.funding_rate_8h * fundings_a_day;
    r.annualized_funding_cost_pct = *r.funding_rate_8h * fundings_a_day * days_a_year;
  }
  // The position ratio is preferred and the account ratio stands in for it. Top 1.5 with global
  // 0.7 sets the flag to true; both limits are strict, so a top ratio of exactly 1.2 gives false,
  // as does a NaN.
  if (r.global_long_short_ratio && (r.top_trader_position_ratio || r.top_trader_account_ratio)) {
    const double top = r.top_trader_position_ratio ? *r.top_trader_position_ratio : *r.top_trader_account_ratio;
    r.divergence_flag = top > top_trader_long_above && *r.global_long_short_ratio < global_short_below;
  }
  if (r.fdv && non_zero(r.market_cap)) {
    r.fdv_mcap_ratio = *r.fdv / *r.market_cap;
  }
  // A coin without a usable maximum is measured against its total supply: 50M circulating of 200M
  // total gives 25.
  const auto& denominator = non_zero(r.max_supply) ? r.max_supply : r.total_supply;
  if (r.circulating_supply && non_zero(denominator)) {
    r.circulating_pct_of_max = 100 * *r.circulating_supply / *denominator;
  }
  // Comes last, so that the score is given a record with all the ratios above in place.
  const auto stress = stress_score(r);
  r.composite_score = stress.score;
  r.composite_label = stress.label;
}

boost::json::object metrics_to_json(const CoinMetrics& record) {
  // The map sorts by name, which makes the key order independent of metric_fields and of the order
  // of the inserts below.
  std::map<std::string_view, boost::json::value> members;
  for (const auto& field : metric_fields) {
    if (const auto& number = record.*field.member) {
      // JSON has no NaN or infinity, so those become null; an absent number leaves its key out
      // altogether.
      members.emplace(field.name, std::isfinite(*number) ? boost::json::value(*number) : boost::json::value(nullptr));
    }
  }
  if (record.volume_spike_flag) {
    members.emplace("volume_spike_flag", *record.volume_spike_flag);
  }
  if (record.divergence_flag) {
    members.emplace("divergence_flag", *record.divergence_flag);
  }
  for (const auto& [name, label] : {std::pair{"funding_flip", record.funding_flip},
                                    std::pair{"ratio_extreme", record.ratio_extreme},
                                    std::pair{"composite_label", record.composite_label}}) {
    if (label) {
      members.emplace(name, boost::json::string(*label));
    }
  }
  boost::json::array warnings;
  for (const auto& warning : record.warnings) {
    warnings.emplace_back(warning);
  }
  members.emplace("warnings", std::move(warnings));
  boost::json::object object;
  object.reserve(members.size());
  // A Boost.JSON object keeps insertion order, so the sorted order of the map carries over.
  for (auto& [name, value] : members) {
    object.emplace(name, std::move(value));
  }
  return object;
}

}  // namespace kestrune::tools
