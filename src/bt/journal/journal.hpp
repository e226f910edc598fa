// The trade journal: one `sessions` row per decision and, for a finished trade, one `trades` row pointing to it.
// The caller holds the trainer's database lock for each call; the journal keeps no state of its own.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::bt::db {

struct Connection;

struct JournalSession {
  std::int64_t created_ms = 0;
  std::string mode;
  std::string symbol;
  std::string source;
  std::int64_t start_ms = 0;
  std::optional<std::int64_t> plan_cursor_ms;
  std::string plan_tf;
  bool blind = false;
  double price_scale = 1;
  std::int64_t time_offset_s = 0;
  std::string decision;  // "trade" or "no_trade"
  std::int64_t decision_bars = 0;
  std::optional<std::string> context_json;
};

// Written by save_trade (which ignores `id` and `session_id`) and read back by load_journal_trades.
struct JournalTrade {
  std::int64_t id = 0;
  std::int64_t session_id = 0;
  std::int64_t created_ms = 0;
  std::string mode;
  std::string symbol;
  std::string side;  // "long" or "short"
  std::string tf;
  std::string tag;
  bool entry1_filled = false;
  bool entry2_planned = false;
  bool entry2_filled = false;
  bool tp1_planned = false;
  bool tp1_hit = false;
  bool tp2_planned = false;
  bool tp2_hit = false;
  bool tp3_planned = false;
  bool tp3_hit = false;
  double net_r = 0;
  double net_usd = 0;
  double pct_account = 0;
  double gross_usd = 0;
  double fees_usd = 0;
  double funding_usd = 0;
  std::optional<double> mfe_r;
  std::optional<double> mae_r;
  std::string close_reason;
  std::optional<std::int64_t> closed_ms;
  bool stopped = false;
  bool sl_then_tp1 = false;  // the price reached TP1 only after the stop had closed the trade
  std::optional<double> r_without_entry2;
  std::int64_t decision_bars = 0;

  bool operator==(const JournalTrade&) const = default;
};

// One recorded pass as the statistics count it.
struct NoTradeItem {
  std::string mode;
  double best_r = 0;
  bool missed = false;  // a basic trade ended "all targets hit"

  bool operator==(const NoTradeItem&) const = default;
};

// The new session row's id. `no_trade_json` is stored NULL when absent.
std::expected<std::int64_t, std::string> save_session(Connection& conn, const JournalSession& session,
                                                      const std::optional<std::string>& no_trade_json);
// The session row and the trade row in one transaction, so a failure leaves neither; the new trade's id. The
// `note` column is always empty: the plan's note travels inside `plan_json`.
std::expected<std::int64_t, std::string> save_trade(Connection& conn, const JournalSession& session,
                                                    const JournalTrade& trade, std::string_view plan_json,
                                                    std::string_view events_json);

// Oldest first (created_ms, then id). One unreadable row fails the whole list.
std::expected<std::vector<JournalTrade>, std::string> load_journal_trades(Connection& conn);
// The passes in session order; a pass whose stored result is NULL or unreadable is left out.
std::expected<std::vector<NoTradeItem>, std::string> load_no_trade_results(Connection& conn);

}  // namespace kestrune::bt::db
