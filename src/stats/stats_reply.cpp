/*
 * Shapes the computed metrics into the JSON reply. A constant table pairs the texts of each row
 * with a pointer to the MetricValues member that holds its value, and build_stats_reply walks the
 * table in order, so a new row for an existing metric takes one entry and no new code. The notes
 * and the stress score are made from the same MetricValues, so all parts of a reply rest on one
 * computation.
 */
#include "stats/stats_reply.hpp"

#include <boost/json/array.hpp>
#include <fmt/format.h>

#include "stats/stress.hpp"
#include "types/json_write.hpp"

namespace kestrune::stats {
namespace {

// The texts are views, so they must point to storage that outlives the table, as string literals
// do. An entry that leaves out the two flags shows for every symbol with its texts unchanged.
struct CatalogueRow {
  std::string_view key;
  std::string_view label;
  std::string_view unit;
  std::string_view tag;
  std::string_view note;
  // A pointer to a member, read as values.*row.value: the table stays constant while the values
  // change with each reply.
  Metric MetricValues::*value;
  // Set on the rows that rest on CoinGecko data, the ratios to market cap among them, as CoinGecko
  // is not asked about a TradFi symbol.
  bool crypto_only = false;
  bool per_interval = false;  // label and note name the funding interval: {0} its hours, {1} settlements a day
};

constexpr std::string_view cg_daily = "CoinGecko, cached daily";
constexpr std::string_view binance_5m = "Binance futures data, 5m";

// The panel's catalogue, in the order it shows it.
constexpr CatalogueRow catalogue[] = {
    {"mcap", "Market Cap", "usd", "APPROX", cg_daily, &MetricValues::mcap, true},
    {"fdv", "FDV", "usd", "APPROX", cg_daily, &MetricValues::fdv, true},
    {"fdv_mcap", "FDV / MCap", "x", "DERIVED", "FDV ÷ market cap", &MetricValues::fdv_mcap, true},
    {"supply", "Circ. supply % of max", "%", "APPROX", "CoinGecko (max, else total supply)", &MetricValues::supply,
     true},
    {"oi", "Open interest (all venues)", "usd", "EXACT", "sum of polled venue OI, USD-normalised", &MetricValues::oi},
    {"oi_mcap", "OI / MCap", "%", "DERIVED", "OI ÷ market cap", &MetricValues::oi_mcap, true},
    {"oi_chg", "OI change 24h", "%", "DERIVED", "from our polled/bootstrapped OI series", &MetricValues::oi_chg},
    {"fut_vol", "Futures volume 24h", "usd", "EXACT", "Binance USDT-M", &MetricValues::fut_vol},
    {"spot_vol", "Spot volume 24h", "usd", "EXACT", "Binance spot", &MetricValues::spot_vol},
    {"wk_med", "Weekly volume median (7d)", "usd", "DERIVED", "median of 7 closed daily futures volumes",
     &MetricValues::wk_med},
    {"vol_ratio", "24h Vol / Weekly median", "x", "DERIVED", "", &MetricValues::vol_ratio},
    {"funding8", "Funding ({0}h)", "%", "EXACT", "Binance last funding rate", &MetricValues::funding8, false, true},
    {"funding_ann", "Funding annualised", "%", "DERIVED", "{0}h × {1} × 365", &MetricValues::funding_ann, false, true},
    {"funding7d", "Funding 7d avg ({0}h)", "%", "DERIVED", "mean of settled rates", &MetricValues::funding7d, false,
     true},
    {"basis", "Basis (mark vs index)", "%", "EXACT", "Binance premium index", &MetricValues::basis},
    {"global_ls", "Global L/S (accounts)", "", "EXACT", binance_5m, &MetricValues::global_ls},
    {"top_pos_ls", "Top trader L/S (position)", "", "EXACT", binance_5m, &MetricValues::top_pos_ls},
    {"top_acc_ls", "Top trader L/S (account)", "", "EXACT", binance_5m, &MetricValues::top_acc_ls},
    {"taker", "Taker buy/sell ratio", "", "EXACT", binance_5m, &MetricValues::taker},
    {"diverge", "Crowd vs smart-money divergence", "ln", "DERIVED",
     "ln(global L/S ÷ top-trader position L/S); >0 = crowd more long than smart money", &MetricValues::diverge},
    {"rsi", "RSI (14, 1h)", "", "DERIVED", "Wilder RSI on Binance 1h closes", &MetricValues::rsi},
    {"rv", "Realised vol 24h (ann.)", "%", "DERIVED", "stdev of 24 hourly log returns, annualised", &MetricValues::rv},
    {"ath", "ATH", "usd", "APPROX", cg_daily, &MetricValues::ath, true},
    {"ath_chg", "% from ATH", "%", "APPROX", cg_daily, &MetricValues::ath_chg, true},
    {"chg24", "Price change 24h", "%", "EXACT", "Binance 24h ticker", &MetricValues::chg24},
};

}  // namespace

boost::json::object metric_row(std::string_view key, std::string_view label, Metric value, std::string_view unit,
                               std::string_view tag, std::string_view note) {
  // An absent metric keeps its row, with a null value; only the crypto_only rows disappear, and
  // only for a TradFi symbol.
  return {{"key", key},
          {"label", label},
          {"value", value ? types::f64_value(*value) : boost::json::value()},
          {"unit", unit},
          {"tag", tag},
          {"note", note}};
}

// now_ms serves twice: as the reply's ts and as the moment from which the open-interest change
// looks back 24 hours.
boost::json::object build_stats_reply(const StatsInputs& inputs, std::int64_t now_ms) {
  const MetricValues values = compute_metrics(inputs, now_ms);
  const bool tradfi = inputs.tradfi_class.has_value();
  boost::json::array rows;
  rows.reserve(std::size(catalogue));
  for (const auto& row : catalogue) {
    if (tradfi && row.crypto_only) {
      continue;
    }
    // Only flagged rows go through fmt, so a brace in any other row's text would be shown as it
    // stands.
    if (!row.per_interval) {
      rows.push_back(metric_row(row.key, row.label, values.*row.value, row.unit, row.tag, row.note));
      continue;
    }
    // The text is known only at run time, so a malformed placeholder in a flagged row throws here
    // instead of failing to compile. Both arguments go to every text because fmt ignores one that
    // no placeholder names. At 8 hours "{0}h × {1} × 365" becomes "8h × 3 × 365".
    const auto named = [&](std::string_view text) {
      return fmt::format(fmt::runtime(text), values.funding_hours, funding_settlements_per_day(values.funding_hours));
    };
    rows.push_back(metric_row(row.key, named(row.label), values.*row.value, row.unit, row.tag, named(row.note)));
  }
  // A TradFi symbol passes without a market object because none was asked for, so baseline_error
  // is filled only for a crypto symbol.
  const bool baseline_ok = tradfi || inputs.cg_market.has_value();
  return {{"baseline_ok", baseline_ok},
          {"baseline_error", baseline_ok ? boost::json::value() : boost::json::value(inputs.cg_failure)},
          {"class", tradfi ? boost::json::value(*inputs.tradfi_class) : boost::json::value()},
          {"narrative", notes_json(stress_notes(values))},
          {"price", types::f64_value(values.price)},
          {"rows", std::move(rows)},
          {"stress", stress_json(stress_components(values))},
          {"symbol", inputs.symbol},
          {"ts", now_ms}};
}

}  // namespace kestrune::stats
