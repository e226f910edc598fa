/*
 * Builds the review's JSON export. review_json walks the trades and passes in the order given,
 * lets each record turn itself into an object, and puts both arrays under one root with the time
 * and an explanatory note. Missing optional values are written as null instead of being dropped,
 * so each record of a kind has the same keys.
 */
#include "bt/review/review_records.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "types/json_write.hpp"

namespace kestrune::bt {
namespace {

// Travels inside the export, so whoever reads the JSON alone learns the layout of the candle
// arrays.
constexpr std::string_view review_notes =
    "candles are [open_time_ms, open, high, low, close, quote_volume] in real prices; candles_before = last 120 "
    "bars of the planned timeframe at the decision, candles_after = path until shortly after the trade closed";

// Present numbers take the same types::f64_value path as the plain doubles, so both are written
// alike.
boost::json::value optional_f64(const std::optional<double>& number) {
  return number ? types::f64_value(*number) : boost::json::value(nullptr);
}

// The stored context is copied in as a nested value, not as a string holding JSON.
boost::json::value optional_value(const std::optional<boost::json::value>& value) {
  return value ? *value : boost::json::value(nullptr);
}

}  // namespace

// Boost.JSON objects keep insertion order, so the order of these assignments is the order of keys
// in the output.
boost::json::value ReviewTrade::serialize() const {
  boost::json::object out;
  out["id"] = id;
  out["plan_ms"] = plan_ms;
  out["mode"] = mode;
  out["symbol"] = symbol;
  out["side"] = side;
  out["tf"] = tf;
  out["tag"] = tag;
  out["note"] = note;
  out["blind"] = blind;
  out["net_r"] = types::f64_value(net_r);
  out["net_usd"] = types::f64_value(net_usd);
  out["pct_account"] = types::f64_value(pct_account);
  out["fees_usd"] = types::f64_value(fees_usd);
  out["funding_usd"] = types::f64_value(funding_usd);
  out["mfe_r"] = optional_f64(mfe_r);
  out["mae_r"] = optional_f64(mae_r);
  out["close_reason"] = close_reason;
  // Minutes, unlike the hours shown in the Markdown table.
  out["hold_min"] = hold_min ? boost::json::value(*hold_min) : boost::json::value(nullptr);
  out["decision_bars"] = decision_bars;
  out["entry_market"] = entry_market;
  out["entry2_planned"] = entry2_planned;
  out["entry2_filled"] = entry2_filled;
  out["be"] = be;
  out["n_tps"] = n_tps;
  out["planned_rr1"] = optional_f64(planned_rr1);
  out["planned_rr_weighted"] = optional_f64(planned_rr_weighted);
  out["stop_pct"] = optional_f64(stop_pct);
  // Three entries even for a plan with fewer targets, with TP1 first; n_tps tells how many of them
  // count.
  out["tp_hit"] = boost::json::array{tp_hit[0], tp_hit[1], tp_hit[2]};
  out["stopped"] = stopped;
  out["sl_then_tp1"] = sl_then_tp1;
  out["r_without_entry2"] = optional_f64(r_without_entry2);
  out["manual_closes"] = manual_closes;
  out["sl_moves"] = sl_moves;
  out["plan"] = plan;
  out["events"] = events;
  out["context"] = optional_value(context);
  return out;
}

boost::json::value ReviewPass::serialize() const {
  boost::json::object out;
  out["id"] = id;
  out["plan_ms"] = plan_ms;
  out["mode"] = mode;
  out["symbol"] = symbol;
  out["tf"] = tf;
  out["decision_bars"] = decision_bars;
  out["missed"] = missed;
  out["best_r"] = types::f64_value(best_r);
  out["long_r"] = types::f64_value(long_r);
  out["short_r"] = types::f64_value(short_r);
  out["context"] = optional_value(context);
  return out;
}

// The time is passed in rather than read here, so the caller can give the Markdown the same one.
boost::json::value review_json(const std::vector<ReviewTrade>& trades, const std::vector<ReviewPass>& passes,
                               std::int64_t generated_ms) {
  boost::json::array trade_values;
  trade_values.reserve(trades.size());
  for (const auto& trade : trades) {
    trade_values.push_back(trade.serialize());
  }
  boost::json::array pass_values;
  pass_values.reserve(passes.size());
  for (const auto& pass : passes) {
    pass_values.push_back(pass.serialize());
  }
  // Moving the arrays in hands over their contents instead of copying each record again. With no
  // trades or passes the arrays are empty, not null.
  return boost::json::object{{"generated_ms", generated_ms},
                             {"notes", review_notes},
                             {"trades", std::move(trade_values)},
                             {"passes", std::move(pass_values)}};
}

}  // namespace kestrune::bt
