/*
 * Writes decisions and finished trades to SQLite and reads them back for the statistics. Both
 * saves go through insert_session and insert_row, which binds C++ values by position through the
 * bind_value overloads. The loads step through a query and build plain structs. Public functions
 * run their work inside guarded, which hands back a value or an error text, so helpers here may
 * throw. Column order is the contract between the SQL texts and the code, and nothing checks it at
 * compile time.
 */
#include "bt/journal/journal.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <fmt/format.h>

#include <stdexcept>

#include "bt/db/guard.hpp"
#include "bt/db/rows.hpp"
#include "bt/sim/no_trade_records.hpp"

namespace kestrune::bt::db {
namespace {

// The overload is picked by the argument's exact type. A string literal would convert to bool
// before string_view and be stored as 1, and a plain int would be ambiguous, so callers pass
// string_view and std::int64_t.
void bind_value(SQLite::Statement& statement, int index, std::int64_t value) { statement.bind(index, value); }
void bind_value(SQLite::Statement& statement, int index, double value) { statement.bind(index, value); }
void bind_value(SQLite::Statement& statement, int index, bool value) { statement.bind(index, value ? 1 : 0); }
void bind_value(SQLite::Statement& statement, int index, std::string_view value) {
  // A string_view need not end in a null character, so it is copied into a std::string. An empty
  // view is stored as empty text, not as NULL.
  statement.bind(index, std::string(value));
}
template <typename T>
void bind_value(SQLite::Statement& statement, int index, const std::optional<T>& value) {
  if (value) {
    bind_value(statement, index, *value);
  } else {
    // Binding without a value stores NULL, which keeps an absent number distinct from 0.
    statement.bind(index);
  }
}

// Prepares the insert, binds every value by position and runs it once; a value count that differs from the
// statement's placeholders, or a statement that answers rows, is an error rather than a half-bound write.
template <typename... Values>
void insert_row(SQLite::Database& db, const char* sql, const Values&... values) {
  SQLite::Statement insert(db, sql);
  // SQLite treats an unbound placeholder as NULL, so without this check a forgotten value would be
  // written silently. The check compares counts only; two swapped values of compatible types still
  // pass.
  if (insert.getBindParameterCount() != static_cast<int>(sizeof...(Values))) {
    throw std::runtime_error(fmt::format("{} values for {} placeholders", sizeof...(Values),
                                         insert.getBindParameterCount()));
  }
  // SQLite numbers placeholders from 1, and the comma fold runs left to right, so the first value
  // lands in ?1 and the second in ?2.
  int index = 0;
  (bind_value(insert, ++index, values), ...);
  insert.exec();
}

std::int64_t insert_session(Connection& conn, const JournalSession& s, const std::optional<std::string>& no_trade) {
  insert_row(conn.db(),
             "INSERT INTO sessions(created_ms,mode,symbol,source,start_ms,plan_cursor_ms,plan_tf,blind,price_scale,"
             "time_offset_s,decision,decision_bars,no_trade_json,context_json) "
             "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14)",
             s.created_ms, std::string_view(s.mode), std::string_view(s.symbol), std::string_view(s.source),
             s.start_ms, s.plan_cursor_ms, std::string_view(s.plan_tf), s.blind, s.price_scale, s.time_offset_s,
             std::string_view(s.decision), s.decision_bars, no_trade, s.context_json);
  // The id belongs to the connection's latest insert, so it has to be read before anything else is
  // inserted.
  return conn.db().getLastInsertRowid();
}

JournalTrade read_trade_row(SQLite::Statement& row) {
  // One counter is shared by all the readers below, so each call takes the next column. The SELECT
  // in load_journal_trades must list its columns in the order of these initialisers, from id at 0
  // to decision_bars at 30; a field added to one needs the same place in the other.
  int column = 0;
  const auto i64 = [&] { return column_i64(row, column++); };
  const auto text = [&] { return column_text(row, column++); };
  const auto flag = [&] { return column_flag(row, column++); };
  const auto f64 = [&] { return column_f64(row, column++); };
  const auto optional_f64 = [&] { return column_optional_f64(row, column++); };
  // Designated initialisers run in order, so the columns are read left to right.
  return JournalTrade{.id = i64(), .session_id = i64(), .created_ms = i64(), .mode = text(), .symbol = text(),
                      .side = text(), .tf = text(), .tag = text(), .entry1_filled = flag(),
                      .entry2_planned = flag(), .entry2_filled = flag(), .tp1_planned = flag(), .tp1_hit = flag(),
                      .tp2_planned = flag(), .tp2_hit = flag(), .tp3_planned = flag(), .tp3_hit = flag(),
                      .net_r = f64(), .net_usd = f64(), .pct_account = f64(), .gross_usd = f64(),
                      .fees_usd = f64(), .funding_usd = f64(), .mfe_r = optional_f64(), .mae_r = optional_f64(),
                      .close_reason = text(), .closed_ms = column_optional_i64(row, column++), .stopped = flag(),
                      .sl_then_tp1 = flag(), .r_without_entry2 = optional_f64(), .decision_bars = i64()};
}

}  // namespace

std::expected<std::int64_t, std::string> save_session(Connection& conn, const JournalSession& session,
                                                      const std::optional<std::string>& no_trade_json) {
  return guarded(conn, [&] { return insert_session(conn, session, no_trade_json); });
}

std::expected<std::int64_t, std::string> save_trade(Connection& conn, const JournalSession& session,
                                                    const JournalTrade& t, std::string_view plan_json,
                                                    std::string_view events_json) {
  return guarded(conn, [&] {
    // Declared outside the transaction's callback so that the id is returned only once
    // in_transaction has finished without throwing.
    std::int64_t trade_id = 0;
    in_transaction(conn.db(), [&] {
      // The session goes first because the trade row stores its id. A traded session has no
      // passed-up result, so its no_trade_json is NULL.
      const auto session_id = insert_session(conn, session, std::nullopt);
      // The values follow the column list one by one; the empty view in eighth place fills `note`.
      // The time, mode and symbol are taken from the trade rather than the session, so the caller
      // has to keep the two in agreement.
      insert_row(conn.db(),
                 "INSERT INTO trades(session_id,created_ms,mode,symbol,side,tf,tag,note,plan_json,entry1_filled,"
                 "entry2_planned,entry2_filled,tp1_planned,tp1_hit,tp2_planned,tp2_hit,tp3_planned,tp3_hit,net_r,"
                 "net_usd,pct_account,gross_usd,fees_usd,funding_usd,mfe_r,mae_r,close_reason,closed_ms,stopped,"
                 "sl_then_tp1,r_without_entry2,decision_bars,events_json) "
                 "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19,?20,?21,?22,?23,?24,"
                 "?25,?26,?27,?28,?29,?30,?31,?32,?33)",
                 session_id, t.created_ms, std::string_view(t.mode), std::string_view(t.symbol),
                 std::string_view(t.side), std::string_view(t.tf), std::string_view(t.tag), std::string_view(),
                 plan_json, t.entry1_filled, t.entry2_planned, t.entry2_filled, t.tp1_planned, t.tp1_hit,
                 t.tp2_planned, t.tp2_hit, t.tp3_planned, t.tp3_hit, t.net_r, t.net_usd, t.pct_account,
                 t.gross_usd, t.fees_usd, t.funding_usd, t.mfe_r, t.mae_r, std::string_view(t.close_reason),
                 t.closed_ms, t.stopped, t.sl_then_tp1, t.r_without_entry2, t.decision_bars, events_json);
      // Read after the second insert, so this is the trade's id and no longer the session's.
      trade_id = conn.db().getLastInsertRowid();
    });
    return trade_id;
  });
}

std::expected<std::vector<JournalTrade>, std::string> load_journal_trades(Connection& conn) {
  return guarded(conn, [&] {
    auto& query = conn.statements().get(
        "SELECT id,session_id,created_ms,mode,symbol,side,tf,tag,entry1_filled,entry2_planned,entry2_filled,"
        "tp1_planned,tp1_hit,tp2_planned,tp2_hit,tp3_planned,tp3_hit,net_r,net_usd,pct_account,gross_usd,fees_usd,"
        "funding_usd,mfe_r,mae_r,close_reason,closed_ms,stopped,sl_then_tp1,r_without_entry2,decision_bars "
        "FROM trades ORDER BY created_ms, id");
    std::vector<JournalTrade> trades;
    while (query.executeStep()) {
      trades.push_back(read_trade_row(query));
    }
    return trades;
  });
}

std::expected<std::vector<NoTradeItem>, std::string> load_no_trade_results(Connection& conn) {
  return guarded(conn, [&] {
    // Sessions written by save_trade appear here only if their decision text were "no_trade",
    // since the filter looks at that text and not at the trades table.
    auto& query =
        conn.statements().get("SELECT mode, no_trade_json FROM sessions WHERE decision='no_trade' ORDER BY id");
    std::vector<NoTradeItem> items;
    while (query.executeStep()) {
      auto mode = column_text(query, 0);
      const auto stored = column_optional_text(query, 1);
      if (!stored) {
        continue;
      }
      // A stored text that does not parse skips its own row, so one old or damaged result does not
      // cost the whole statistic.
      const auto result = sim::NoTradeResult::read_json(*stored);
      if (!result) {
        continue;
      }
      // The stored `missed` flag is not trusted: the outcome texts say what happened.
      constexpr std::string_view all_hit = "all targets hit";
      // One side is enough: a long trade that hit all its targets makes the pass a missed one,
      // whatever the short trade did. The comparison is exact, so the text must match the outcome
      // the simulation writes.
      const bool missed = result->long_trade.outcome == all_hit || result->short_trade.outcome == all_hit;
      items.push_back({.mode = std::move(mode), .best_r = result->best_r, .missed = missed});
    }
    return items;
  });
}

}  // namespace kestrune::bt::db
