// A finished trade summed up: its net result in money, in R and in percent of the account, how far the price
// ran for and against it while it was held, and what the market did after it ended.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bt/candles.hpp"
#include "bt/sim/trade.hpp"

namespace kestrune::bt::sim {

struct TpReach {
  unsigned index = 0;  // 1 to 3
  double price = 0;    // as planned
  bool hit_in_trade = false;
  // Not hit: open time of the first minute from the trade's end on that reached it.
  std::optional<std::int64_t> reached_after_ms;
  bool operator==(const TpReach&) const = default;
};

struct SimResult {
  double net_pnl = 0;  // realized - fees + funding, USD
  double net_r = 0;
  double pct_account = 0;
  double gross_pnl = 0;
  double fees = 0;
  double funding = 0;
  bool entry1_filled = false;
  bool entry2_filled = false;
  // In units of the planned risk |avg_entry - plan's stop|, never below 0; both or neither.
  std::optional<double> mfe_r;
  std::optional<double> mae_r;
  std::vector<TpReach> tp_reach;  // one per target, in plan order
  std::optional<std::int64_t> sl_reached_after_ms;  // the first minute from the end on touching the plan's stop

  // Keys in field order, tp_reach as {"index", "price", "hit_in_trade", "reached_after_ms"}; none and numbers
  // that are not finite as null. Real prices and times.
  std::string to_json() const;
};

// The candles are the ascending minutes up to the end of the horizon.
SimResult trade_result(const TradeState& trade, std::span<const Candle> candles);

// The minutes from the trade's close on (from its placement when it never closed).
std::vector<TpReach> build_tp_reach(const TradeState& trade, std::span<const Candle> after);

}  // namespace kestrune::bt::sim
