/*
 * Replays alternative trades over given minutes and measures them in R. For a skipped trade,
 * no_trade_result runs basic_trade once per side and keeps the better result; for a trade with a
 * second entry, single_entry_r reruns its plan without that entry. Both follow the same order:
 * place the plan, run it to the horizon, then read the result from the trade state. decision_atr
 * offers a distance for the basic trades' stops and targets.
 */
#include "bt/sim/counterfactual.hpp"

#include <algorithm>
#include <cmath>

#include "bt/sim/result.hpp"

namespace kestrune::bt::sim {
namespace {

// Fifteen bars yield 14 true ranges, because the oldest bar only lends its close to the next one.
constexpr std::size_t atr_window = 15;
constexpr double fallback_atr_share = 0.01;

// Fees are subtracted and funding is added with its own sign. Realized 200, fees 10, funding -5
// and r_usd 100 give 1.85.
double net_r(const TradeState& trade) { return (trade.realized - trade.fees + trade.funding) / trade.r_usd; }

}  // namespace

std::optional<double> atr_of(std::span<const Candle> bars) {
  if (bars.size() < 3) {
    return std::nullopt;
  }
  const auto window = bars.last(std::min(bars.size(), atr_window));
  double sum = 0;
  for (std::size_t at = 1; at < window.size(); ++at) {
    const auto& bar = window[at];
    const double previous = window[at - 1].c;
    // The previous close brings gaps into the range. After a close of 100, a bar from 103 to 105
    // spans 2 by itself but counts as 5.
    sum += std::max({bar.h - bar.l, std::abs(bar.h - previous), std::abs(bar.l - previous)});
  }
  const double atr = sum / static_cast<double>(window.size() - 1);
  if (!std::isfinite(atr) || atr <= 0) {
    return std::nullopt;
  }
  return atr;
}

double decision_atr(std::span<const Candle> bars, double price) {
  return atr_of(bars).value_or(fallback_atr_share * price);
}

std::expected<BasicTrade, std::string> basic_trade(Side side, const SimConfig& cfg, double price, double atr,
                                                   std::int64_t decision_ms, std::span<const Candle> minutes,
                                                   std::span<const Settlement> settlements) {
  const double d = direction(side);
  // With price 100 and atr 2, d = 1 puts the stop at 98 and the target at 104, and d = -1 puts
  // them at 102 and 96. The price left empty makes entry1 a market entry.
  const Plan plan{.side = side,
                  .entry1 = {.price = std::nullopt, .pct = 100},
                  .sl = price - d * atr,
                  .tps = {{.price = price + 2 * d * atr, .pct = 100}}};
  auto trade = place_plan(plan, cfg, decision_ms, price);
  if (!trade) {
    return std::unexpected(std::move(trade.error()));
  }
  // The run changes the trade in place, so the figures below have to be read after it.
  run_to_horizon(*trade, minutes, settlements);
  const auto result = trade_result(*trade, minutes);
  BasicTrade out{.side = side,
                 .r = net_r(*trade),
                 .outcome = trade->close_reason.value_or(""),
                 .mfe_r = result.mfe_r,
                 .mae_r = result.mae_r};
  // A trade without a close time leaves minutes_to_resolution empty, and one without a close
  // reason has an empty outcome.
  if (trade->closed_ms) {
    out.minutes_to_resolution = (*trade->closed_ms - decision_ms) / minute_ms;
  }
  return out;
}

// Both sides must be placed for there to be a result. The long side goes first, so its error is
// the one reported when both would fail.
std::expected<NoTradeResult, std::string> no_trade_result(const SimConfig& cfg, double price, double atr,
                                                          std::int64_t decision_ms, std::span<const Candle> minutes,
                                                          std::span<const Settlement> settlements) {
  auto long_trade = basic_trade(Side::long_side, cfg, price, atr, decision_ms, minutes, settlements);
  if (!long_trade) {
    return std::unexpected(std::move(long_trade.error()));
  }
  auto short_trade = basic_trade(Side::short_side, cfg, price, atr, decision_ms, minutes, settlements);
  if (!short_trade) {
    return std::unexpected(std::move(short_trade.error()));
  }
  // This text is compared with the close reason recorded by the simulation, so the two must stay
  // identical or missed would stay false.
  constexpr std::string_view target_reason = "all targets hit";
  return NoTradeResult{.atr = atr,
                       .long_trade = *long_trade,
                       .short_trade = *short_trade,
                       .best_r = std::fmax(long_trade->r, short_trade->r),  // a NaN side gives way
                       .missed = long_trade->outcome == target_reason || short_trade->outcome == target_reason};
}

std::optional<double> single_entry_r(const TradeState& trade, std::span<const Candle> minutes,
                                     std::span<const Settlement> settlements) {
  if (!trade.plan.entry2) {
    return std::nullopt;
  }
  Plan single = trade.plan;
  // Entry 1 takes the full 100 % because entry 2 is removed next; the stop and targets stay as
  // planned. The work is done on a copy, so the trade passed in is not altered.
  single.entry1.pct = 100;
  single.entry2.reset();
  auto copy = place_plan(single, trade.cfg, trade.placed_ms, trade.placed_price);
  if (!copy) {
    return std::nullopt;  // cannot happen: the real plan passed the same rules
  }
  run_to_horizon(*copy, minutes, settlements);
  return net_r(*copy);  // the same settings give the same R, so the two results compare directly
}

}  // namespace kestrune::bt::sim
