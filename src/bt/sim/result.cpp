/*
 * Sums up a trade from its final state and the minute candles. trade_result takes the money
 * figures from the running totals, then makes two passes over prices: excursions looks at the
 * minutes while the trade was held, and build_tp_reach and the stop search look at those from its
 * end on. The candles must ascend by open time, because the start of the second part is found by
 * binary search.
 */
#include "bt/sim/result.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "types/json_write.hpp"

namespace kestrune::bt::sim {
namespace {

struct Excursions {
  std::optional<double> mfe_r;
  std::optional<double> mae_r;
};

// Measured against the planned stop even after it moved, so one R stays the trade's own unit.
Excursions excursions(const TradeState& trade, std::span<const Candle> candles) {
  const double a = trade.avg_entry;
  const double s = trade.plan.sl;
  // Without a distance to the stop there is no unit to divide by, and without a first fill or a
  // close there is no holding period; both excursions then stay none.
  if (a == s || !trade.first_fill_ms || !trade.closed_ms || candles.empty()) {
    return {};
  }
  const double unit = std::abs(a - s);
  const bool is_long = trade.plan.side == Side::long_side;
  double best = -std::numeric_limits<double>::infinity();
  double worst = std::numeric_limits<double>::infinity();
  bool any = false;
  for (const auto& candle : candles) {
    // Both ends are inclusive, so the minutes of the first fill and of the close count with their
    // full high and low, including prices before the entry or after the exit.
    if (candle.open_time < *trade.first_fill_ms || candle.open_time > *trade.closed_ms) {
      continue;
    }
    any = true;
    best = std::max(best, (is_long ? candle.h - a : a - candle.l) / unit);
    worst = std::min(worst, (is_long ? candle.l - a : a - candle.h) / unit);
  }
  if (!any) {
    return {};
  }
  // For a long from 100 with its stop at 95, a high of 110 and a low of 97 give a unit of 5, mfe_r
  // 2 and mae_r 0.6. The clamp covers a price that stayed on one side of the entry throughout.
  return {std::max(0.0, best), std::max(0.0, -worst)};
}

bool reaches_target(const Candle& candle, Side side, double price) {
  return side == Side::long_side ? candle.h >= price : candle.l <= price;
}

bool touches_stop(const Candle& candle, Side side, double stop) {
  return side == Side::long_side ? candle.l <= stop : candle.h >= stop;
}

std::span<const Candle> after_trade(const TradeState& trade, std::span<const Candle> candles) {
  // The closing minute itself is part of the result, since lower_bound keeps a candle whose open
  // time equals closed_ms.
  const std::int64_t from = trade.closed_ms.value_or(trade.placed_ms);
  const auto first = std::ranges::lower_bound(candles, from, {}, &Candle::open_time);
  return {first, candles.end()};
}

}  // namespace

std::vector<TpReach> build_tp_reach(const TradeState& trade, std::span<const Candle> after) {
  std::vector<TpReach> out;
  const auto& tps = trade.plan.tps;
  for (std::size_t i = 0; i < tps.size(); ++i) {
    // The index counts from 1, and tp_done must hold an entry for each of the plan's targets.
    TpReach reach{.index = static_cast<unsigned>(i + 1), .price = tps[i].price, .hit_in_trade = trade.tp_done[i]};
    if (!reach.hit_in_trade) {
      const auto found = std::ranges::find_if(
          after, [&](const Candle& candle) { return reaches_target(candle, trade.plan.side, reach.price); });
      if (found != after.end()) {
        reach.reached_after_ms = found->open_time;
      }
    }
    out.push_back(reach);
  }
  return out;
}

SimResult trade_result(const TradeState& trade, std::span<const Candle> candles) {
  SimResult result;
  // Funding is signed from the trade's view, so a payment made is negative and lowers the net.
  // With r_usd 100 and an account of 10000, a net of 150 is 1.5 R and 1.5 percent.
  result.net_pnl = trade.realized - trade.fees + trade.funding;
  result.net_r = result.net_pnl / trade.r_usd;
  result.pct_account = result.net_pnl / trade.cfg.account * 100;
  result.gross_pnl = trade.realized;
  result.fees = trade.fees;
  result.funding = trade.funding;
  result.entry1_filled = std::ranges::any_of(trade.fills, [](const Fill& f) { return f.kind == LevelKind::entry1; });
  result.entry2_filled = std::ranges::any_of(trade.fills, [](const Fill& f) { return f.kind == LevelKind::entry2; });
  const auto moves = excursions(trade, candles);
  result.mfe_r = moves.mfe_r;
  result.mae_r = moves.mae_r;
  const auto after = after_trade(trade, candles);
  result.tp_reach = build_tp_reach(trade, after);
  // Looks for the plan's stop, not the moved one. A trade that ended at its unmoved stop therefore
  // reports its own closing minute here.
  const auto touch = std::ranges::find_if(
      after, [&](const Candle& candle) { return touches_stop(candle, trade.plan.side, trade.plan.sl); });
  if (touch != after.end()) {
    result.sl_reached_after_ms = touch->open_time;
  }
  return result;
}

std::string SimResult::to_json() const {
  types::JsonText json;
  json.begin_object()
      .key("net_pnl").f64(net_pnl)
      .key("net_r").f64(net_r)
      .key("pct_account").f64(pct_account)
      .key("gross_pnl").f64(gross_pnl)
      .key("fees").f64(fees)
      .key("funding").f64(funding)
      .key("entry1_filled").boolean(entry1_filled)
      .key("entry2_filled").boolean(entry2_filled)
      .key("mfe_r").opt_f64(mfe_r)
      .key("mae_r").opt_f64(mae_r)
      .key("tp_reach").begin_array();
  for (const auto& reach : tp_reach) {
    json.begin_object().key("index").u64(reach.index).key("price").f64(reach.price);
    json.key("hit_in_trade").boolean(reach.hit_in_trade).key("reached_after_ms").opt_i64(reach.reached_after_ms);
    json.end_object();
  }
  json.end_array().key("sl_reached_after_ms").opt_i64(sl_reached_after_ms).end_object();
  return json.take();
}

}  // namespace kestrune::bt::sim
