/*
 * Turns a plan into a pending trade and takes the trader's later orders into its queue. place_plan
 * checks plan and settings, sizes the entries so that a full stop-out costs one R, and fills the
 * state's pending entries, stop and first log line. queue_order then adds requests to that same
 * state without acting on them.
 */
#include "bt/sim/trade.hpp"

#include <cmath>

#include <fmt/format.h>

#include "bt/sim/price_token.hpp"
#include "bt/sim/validate.hpp"
#include "types/checked_math.hpp"

namespace kestrune::bt::sim {
namespace {

// Indexed by LevelKind's numeric value, as is json_names, so both must keep the enum's order: tp2
// is 3 and gives Tp2.
constexpr std::array<std::string_view, 9> log_names{"Entry1", "Entry2", "Tp1",    "Tp2",    "Tp3",
                                                    "Sl",     "Breakeven", "Manual", "Horizon"};
constexpr std::array<std::string_view, 9> json_names{"entry1", "entry2", "tp1",    "tp2",    "tp3",
                                                     "sl",     "breakeven", "manual", "horizon"};
constexpr std::array<std::string_view, 3> status_names{"pending", "open", "closed"};

}  // namespace

std::string_view level_log_name(LevelKind kind) { return log_names[static_cast<std::size_t>(kind)]; }
std::string_view level_json_name(LevelKind kind) { return json_names[static_cast<std::size_t>(kind)]; }
std::string_view status_json_name(TradeStatus status) { return status_names[static_cast<std::size_t>(status)]; }

std::expected<TradeState, std::string> place_plan(const Plan& plan, const SimConfig& cfg, std::int64_t placed_ms,
                                                  double placed_price) {
  if (auto invalid = validate_plan(plan, placed_price)) {
    return std::unexpected(std::move(*invalid));
  }
  if (auto refused = cfg.check()) {
    return std::unexpected(std::move(*refused));
  }
  const double p1 = plan.entry1.price.value_or(placed_price);
  // The risk of one unit of the whole position: a full stop-out at the plan's stop loses one R before costs.
  double unit_risk = std::abs(p1 - plan.sl) * plan.entry1.pct / 100;
  if (plan.entry2) {
    // validate_plan has refused a second entry without a price, so this dereference holds.
    unit_risk += std::abs(*plan.entry2->price - plan.sl) * plan.entry2->pct / 100;
  }
  TradeState trade{.plan = plan, .cfg = cfg, .placed_ms = placed_ms, .placed_price = placed_price};
  trade.r_usd = cfg.r_usd();
  // With r_usd 150, entries at 100 and 90 for 50% each and a stop at 80, unit_risk is 10 + 5 = 15
  // and planned_qty is 10. Five units then lose 20 each and five lose 10 each, together 150.
  trade.planned_qty = trade.r_usd / unit_risk;
  trade.pending.push_back({plan.entry1.price, plan.entry1.pct / 100 * trade.planned_qty, LevelKind::entry1});
  if (plan.entry2) {
    trade.pending.push_back({plan.entry2->price, trade.planned_qty * plan.entry2->pct / 100, LevelKind::entry2});
  }
  trade.stop = plan.sl;
  trade.next_ms = placed_ms;
  // One millisecond before placement, so that a settlement stamped exactly at placed_ms still
  // counts as later than the last one taken.
  trade.last_funding_ms = types::sat_sub(placed_ms, 1);
  trade.log.push_back({placed_ms, "Plan placed"});
  return trade;
}

std::optional<std::string> queue_order(TradeState& trade, const Order& order, std::int64_t request_ms) {
  if (trade.status == TradeStatus::closed) {
    return "Trade is already closed";
  }
  switch (order.kind) {
    case Order::Kind::close:
      // Written as a negation so that NaN, which fails both comparisons, is refused too.
      if (!(order.value > 0 && order.value <= 1)) {
        return "Close fraction must be in (0, 1]";
      }
      trade.log.push_back({request_ms, fmt::format("Manual close {:.0f}% requested", 100 * order.value)});
      break;
    case Order::Kind::move_sl:
      if (!(order.value > 0)) {
        return "Invalid stop price";
      }
      trade.log.push_back({request_ms, "SL move to " + price_token(order.value) + " requested"});
      break;
    case Order::Kind::cancel_pending:
      trade.log.push_back({request_ms, "Cancel unfilled entries requested"});
      break;
  }
  trade.queued.push_back({order, request_ms});
  return std::nullopt;
}

}  // namespace kestrune::bt::sim
