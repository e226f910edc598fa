// Decisions graded against simple alternatives on the same future minutes: a skipped trade against a basic long
// and a basic short (stop one ATR away, target two), and a trade with a second entry against the same plan put
// wholly at entry 1.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "bt/candles.hpp"
#include "bt/sim/no_trade_records.hpp"
#include "bt/sim/trade.hpp"

namespace kestrune::bt::sim {

// The plain mean of the true ranges of the last 15 bars; none below 3 bars, and none when it is 0 or no number,
// which would put a basic trade's stop on its entry.
std::optional<double> atr_of(std::span<const Candle> bars);

// The ATR of the decision: atr_of the bars, else 1 % of the price.
double decision_atr(std::span<const Candle> bars, double price);

// One basic trade from price P at time t: a market entry, the stop at P - d * atr, one target at P + 2 * d * atr,
// run over the minutes after the decision. Fails only as placing its plan does.
std::expected<BasicTrade, std::string> basic_trade(Side side, const SimConfig& cfg, double price, double atr,
                                                   std::int64_t decision_ms, std::span<const Candle> minutes,
                                                   std::span<const Settlement> settlements);

std::expected<NoTradeResult, std::string> no_trade_result(const SimConfig& cfg, double price, double atr,
                                                          std::int64_t decision_ms, std::span<const Candle> minutes,
                                                          std::span<const Settlement> settlements);

// The net R of the same plan wholly at entry 1, in the trade's own R; none without entry 2.
std::optional<double> single_entry_r(const TradeState& trade, std::span<const Candle> minutes,
                                     std::span<const Settlement> settlements);

}  // namespace kestrune::bt::sim
