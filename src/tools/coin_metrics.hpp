// The metrics record of one coin analysis: price, volume, funding, open interest, positioning, valuation and
// momentum numbers as the sources gave them, the fields derived from them, and the warnings naming each
// source that failed. Its JSON form is the "metrics" object the page shows.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

namespace kestrune::tools {

// Percent values are in percent units (0.01 means 0.01 %). A present number may be NaN: its source sent a
// value that is no number.
struct CoinMetrics {
  using Number = std::optional<double>;

  Number price;                      // USD
  Number price_change_pct_24h;       // %
  Number spot_volume_usd;            // USD, 24 h
  Number futures_volume_usd;         // USD, 24 h
  Number funding_rate_8h;            // % per 8 h
  Number funding_rate_1h;            // % per hour
  Number index_price;                // USD
  Number basis_pct;                  // % of mark over index
  Number open_interest_contracts;    // coins
  Number open_interest_usd;          // USD
  Number global_long_short_ratio;    // accounts
  Number top_trader_account_ratio;   // accounts
  Number top_trader_position_ratio;  // positions
  Number taker_buy_sell_ratio;       // volume
  Number oi_change_pct_24h;          // %
  Number funding_avg_7d_pct;         // % per 8 h
  Number global_ratio_24h_min;
  Number global_ratio_24h_max;
  Number global_ratio_24h_last;      // the hourly series' last value, which an extreme is of
  Number rsi_14;                     // 0 to 100, hourly
  Number realized_vol_24h_pct;       // %
  Number weekly_volume_median_usd;   // USD a day
  Number market_cap;                 // USD
  Number fdv;                        // USD
  Number circulating_supply;         // coins
  Number total_supply;               // coins
  Number max_supply;                 // coins
  Number ath;                        // USD
  Number ath_change_pct;             // %
  Number atl;                        // USD
  Number atl_change_pct;             // %
  Number oi_market_cap_ratio;        // %
  Number futures_spot_volume_ratio;  // times
  Number volume_24h_median_ratio;    // times
  Number daily_funding_cost_pct;     // % per day
  Number annualized_funding_cost_pct;  // % per year
  Number fdv_mcap_ratio;             // times
  Number circulating_pct_of_max;     // %
  Number composite_score;            // 0 to 100, whole

  std::string ticker;  // trimmed, upper case
  std::string symbol;  // the Binance symbol of every Binance request
  std::vector<std::string> warnings;
  std::optional<std::string_view> funding_flip;     // "to_positive" or "to_negative"
  std::optional<std::string_view> ratio_extreme;    // "low" or "high"
  std::optional<std::string_view> composite_label;  // the stress label
  std::optional<bool> volume_spike_flag;
  std::optional<bool> divergence_flag;
  bool unlisted = false;  // Binance answered both tickers without the symbol: no venue lists the coin
};

struct MetricField {
  std::string_view name;
  CoinMetrics::Number CoinMetrics::*member;
};

// The 39 numbers in their order; the first 21 come from the market and kline reads.
extern const std::array<MetricField, 39> metric_fields;
inline constexpr std::size_t merged_field_count = 21;

// A JSON number's value, a text read by js_parse_float, NaN for anything else.
double value_as_f64(const boost::json::value& value);

// Every number of fields 1 to 20 and each label that `source` holds replaces the target's; the rest of
// `source` (its ticker, symbol and warnings) is dropped.
void merge_metrics(CoinMetrics& target, CoinMetrics source);
// Valuation from one CoinGecko markets entry; price and 24 h change only while absent. A non-object changes
// nothing.
void apply_coingecko_item(CoinMetrics& record, const boost::json::value& item);
// Fields 31 to 37, the two flags and the stress score with its label, once all sources are in.
void derive_metrics(CoinMetrics& record);
// Present numbers by name (null when not finite), the set flags and labels, and "warnings"; keys in order.
boost::json::object metrics_to_json(const CoinMetrics& record);

}  // namespace kestrune::tools
