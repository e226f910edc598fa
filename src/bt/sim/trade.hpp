// The trade simulator: a plan becomes a simulated perpetual position that one-minute candles walk forward.
// Entries fill as market or limit orders, targets and the stop close it, funding settlements are paid or
// received, the trader's orders act at the next minute's open, and every event goes to the trade's log. Plain
// computation on one value: no clock, no input or output, no lock; the caller holds its session's lock and hands
// in the candles and settlements already loaded.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bt/candles.hpp"
#include "bt/db/series.hpp"
#include "bt/sim/plan.hpp"
#include "bt/sim/sim_config.hpp"

namespace kestrune::bt::sim {

enum class TradeStatus : std::uint8_t { pending, open, closed };

// What a fill was, in the order the trade's records name them.
enum class LevelKind : std::uint8_t { entry1, entry2, tp1, tp2, tp3, sl, breakeven, manual, horizon };

std::string_view level_log_name(LevelKind kind);   // "Entry1", "Tp2", ...: the name in log texts
std::string_view level_json_name(LevelKind kind);  // "entry1", "tp2", ...
std::string_view status_json_name(TradeStatus status);

struct PendingEntry {
  std::optional<double> price;  // none: a market entry
  double qty = 0;
  LevelKind kind = LevelKind::entry1;
};

struct QueuedOrder {
  Order order;
  std::int64_t time_ms = 0;  // when it was asked for
};

struct Fill {
  std::int64_t time_ms = 0;  // open time of its minute
  double price = 0;
  double qty = 0;
  double fee = 0;  // USD
  double pnl = 0;  // realised by an exit, USD; 0 for entries
  LevelKind kind = LevelKind::entry1;
  bool operator==(const Fill&) const = default;
};

// Prices inside texts are tokens, "{p:100.5}", which the view rewrites at the session's price scale.
struct LogLine {
  std::int64_t time_ms = 0;
  std::string text;
  bool operator==(const LogLine&) const = default;
};

using Settlement = db::FundingSettlement;

struct TradeState {
  Plan plan;      // as placed, never changed
  SimConfig cfg;  // copied at placement
  TradeStatus status = TradeStatus::pending;
  std::int64_t placed_ms = 0;
  double placed_price = 0;  // sizes a market entry
  double r_usd = 0;         // one R: the money at risk
  double planned_qty = 0;   // of all entries together
  double qty = 0;           // open, never negative
  double avg_entry = 0;     // of every entry fill; 0 before the first
  double stop = 0;
  double realized = 0;  // gross pnl of the exits, USD
  double fees = 0;
  double funding = 0;  // received; negative when paid
  std::optional<std::int64_t> first_fill_ms;
  std::optional<std::int64_t> closed_ms;
  std::optional<std::string> close_reason;
  std::vector<Fill> fills;
  std::vector<LogLine> log;
  std::vector<PendingEntry> pending;  // in plan order
  std::vector<QueuedOrder> queued;    // in request order
  std::int64_t next_ms = 0;           // open time of the next minute to simulate
  std::int64_t last_funding_ms = 0;   // the last settlement taken into account
  std::uint64_t funding_lines = 0;    // log lines that are funding payments
  std::array<bool, 3> tp_done{};
  bool be_pending = false;  // the stop moves to the average entry at the end of this minute
};

// The plan's validation message, else the settings' check; else a pending trade with its "Plan placed" line.
std::expected<TradeState, std::string> place_plan(const Plan& plan, const SimConfig& cfg, std::int64_t placed_ms,
                                                  double placed_price);

// The order waits for the next simulated minute; a refusal changes nothing.
std::optional<std::string> queue_order(TradeState& trade, const Order& order, std::int64_t request_ms);

// Walks the candles (ascending one-minute candles; those before next_ms are skipped) and the ascending
// settlements. With `stop_on_event`, stops after the first minute with a fill, a log line other than funding or a
// change of status, and answers the end of that minute.
std::optional<std::int64_t> sim_step(TradeState& trade, std::span<const Candle> candles,
                                     std::span<const Settlement> settlements, bool stop_on_event);

// Every candle, then whatever is open closes at the last close ("horizon reached"), or the trade ends "never
// filled". Empty candles leave it as it is.
void run_to_horizon(TradeState& trade, std::span<const Candle> candles, std::span<const Settlement> settlements);

}  // namespace kestrune::bt::sim
