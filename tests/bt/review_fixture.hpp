// Journal rows for the review's tests, written through the journal's own writer: a trade with its session, plan,
// log and context, and a pass with its stored counterfactual result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bt/journal/journal.hpp"
#include "bt/sim/no_trade_records.hpp"

namespace kestrune::bt::testing {

// The parts that save() writes in one call; a test can alter any of them first. The default plan
// risks 10 (100 to 90) to gain 10 (100 to 110), closing the whole position at its one target.
struct ReviewTradeRow {
  db::JournalSession session;
  db::JournalTrade trade;
  std::string plan_json = R"({"side":"long","entry1":{"price":100},"sl":90,"tps":[{"price":110,"pct":100}]})";
  std::string events_json = "[]";
};

// net_r sets the money and the outcome together. With net_r 2 the net is 20 and the gross 21, and
// 21 less 0.8 fees and 0.2 funding is 20 again. A net_r of 0 counts as a stop loss.
inline ReviewTradeRow review_trade_row(std::int64_t plan_ms, double net_r) {
  ReviewTradeRow row;
  row.session = {.created_ms = plan_ms, .mode = "majors", .symbol = "BTCUSDT", .source = "binance",
                 .start_ms = plan_ms - 3600000, .plan_cursor_ms = plan_ms, .plan_tf = "1h", .decision = "trade",
                 .decision_bars = 3};
  row.trade = {.created_ms = plan_ms, .mode = "majors", .symbol = "BTCUSDT", .side = "long", .tf = "1h",
               .entry1_filled = true, .tp1_planned = true, .net_r = net_r, .net_usd = net_r * 10,
               .pct_account = net_r, .gross_usd = net_r * 10 + 1, .fees_usd = 0.8, .funding_usd = -0.2,
               .close_reason = net_r > 0 ? "TP1" : "stop loss", .closed_ms = plan_ms + 7200000,
               .stopped = !(net_r > 0), .decision_bars = 3};
  return row;
}

// value() throws if the journal refuses the row, so a test cannot go on without its data.
inline std::int64_t save(db::Connection& conn, const ReviewTradeRow& row) {
  return db::save_trade(conn, row.session, row.trade, row.plan_json, row.events_json).value();
}

// best_r follows the better side, so -1 and 2 give 2, but missed stays false whatever the numbers
// are.
inline std::string pass_result(double long_r, std::string long_outcome, double short_r, std::string short_outcome) {
  sim::NoTradeResult result;
  result.atr = 12.5;
  result.long_trade = {.side = sim::Side::long_side, .r = long_r, .outcome = std::move(long_outcome)};
  result.short_trade = {.side = sim::Side::short_side, .r = short_r, .outcome = std::move(short_outcome)};
  result.best_r = std::max(long_r, short_r);
  result.missed = false;
  return result.to_json();
}

// Passing no plan_ms leaves the plan cursor empty. Mode, symbol, source and timeframe all differ
// from the trade row's, which keeps the two apart in grouped results.
inline db::JournalSession pass_session(std::int64_t start_ms, std::optional<std::int64_t> plan_ms) {
  return {.created_ms = start_ms, .mode = "shitcoins", .symbol = "ABCUSDT", .source = "bitunix",
          .start_ms = start_ms, .plan_cursor_ms = plan_ms, .plan_tf = "15m", .decision = "no_trade",
          .decision_bars = 7, .context_json = R"({"last_close":1.5})"};
}

}  // namespace kestrune::bt::testing
