/*
 * Runs two queries over the journal and turns each row into a plain record. A trade row is copied
 * column by column, its JSON texts are parsed, and further fields are then derived from them; a
 * pass takes its figures from its stored result. JSON that does not parse becomes null or empty
 * instead of an error, so one bad text does not cost the other rows. A separate reader rebuilds
 * the market record from a trade's context.
 */
#include "bt/review/review_records.hpp"

#include <SQLiteCpp/Statement.h>

#include <boost/json/parse.hpp>

#include "bt/db/guard.hpp"
#include "bt/db/rows.hpp"
#include "bt/review/trade_fields.hpp"
#include "bt/sim/no_trade_records.hpp"
#include "types/checked_math.hpp"

namespace kestrune::bt {
namespace {

// Absent text and text that does not parse give the same empty result; passing an error code keeps
// a syntax error from throwing.
std::optional<boost::json::value> parsed(const std::optional<std::string>& text) {
  if (!text) {
    return std::nullopt;
  }
  boost::system::error_code ec;
  auto value = boost::json::parse(*text, ec);
  if (ec) {
    return std::nullopt;
  }
  return value;
}

// Column numbers follow the SELECT list in load_review_rows, counted from 0: 7 is s.blind, 26 is
// t.plan_json. A column inserted there shifts the numbers after it here.
ReviewTrade review_trade_from_row(SQLite::Statement& row) {
  using namespace db;
  ReviewTrade t;
  t.id = column_i64(row, 0);
  t.plan_ms = column_i64(row, 1);
  t.mode = column_text(row, 2);
  t.symbol = column_text(row, 3);
  t.side = column_text(row, 4);
  t.tf = column_text(row, 5);
  t.tag = column_text(row, 6);
  t.blind = column_flag(row, 7);
  t.net_r = column_f64(row, 8);
  t.net_usd = column_f64(row, 9);
  t.pct_account = column_f64(row, 10);
  t.fees_usd = column_f64(row, 11);
  t.funding_usd = column_f64(row, 12);
  t.mfe_r = column_optional_f64(row, 13);
  t.mae_r = column_optional_f64(row, 14);
  t.close_reason = column_text(row, 15);
  if (const auto closed_ms = column_optional_i64(row, 16)) {
    // The division drops the part minute: 150000 ms give 2. Without a close time the field stays
    // empty, which differs from 0.
    t.hold_min = types::sat_sub(*closed_ms, t.plan_ms) / 60000;
  }
  t.decision_bars = column_i64(row, 17);
  t.entry2_planned = column_flag(row, 18);
  t.entry2_filled = column_flag(row, 19);
  t.tp_hit = {column_flag(row, 20), column_flag(row, 21), column_flag(row, 22)};
  t.stopped = column_flag(row, 23);
  t.sl_then_tp1 = column_flag(row, 24);
  t.r_without_entry2 = column_optional_f64(row, 25);
  t.plan = parsed(column_text(row, 26)).value_or(nullptr);
  t.events = parsed(column_text(row, 27)).value_or(nullptr);
  t.context = parsed(column_optional_text(row, 28));
  derive_trade_fields(t);
  return t;
}

}  // namespace

void derive_trade_fields(ReviewTrade& t) {
  auto traits = plan_traits(t.plan);
  t.note = std::move(traits.note);
  t.entry_market = traits.entry_market;
  t.be = traits.be;
  t.n_tps = traits.n_tps;
  // The geometry uses the context's last close as well as the plan, so a context set later would
  // not reach these three fields.
  const auto geometry = plan_geometry(t.plan, context_last_close(t.context));
  t.planned_rr1 = geometry.planned_rr1;
  t.planned_rr_weighted = geometry.planned_rr_weighted;
  t.stop_pct = geometry.stop_pct;
  const auto interventions = count_interventions(t.events);
  t.manual_closes = interventions.manual_closes;
  t.sl_moves = interventions.sl_moves;
}

std::expected<ReviewRows, std::string> load_review_rows(db::Connection& conn) {
  return db::guarded(conn, [&] {
    ReviewRows rows;
    // The inner join leaves out a trade that has no session row. The trade id settles equal plan
    // times, which keeps the order stable between reads.
    auto& trades = conn.statements().get(
        "SELECT t.id, COALESCE(s.plan_cursor_ms, s.start_ms), t.mode, t.symbol, t.side, t.tf, t.tag, s.blind, "
        "t.net_r, t.net_usd, t.pct_account, t.fees_usd, t.funding_usd, t.mfe_r, t.mae_r, t.close_reason, "
        "t.closed_ms, t.decision_bars, t.entry2_planned, t.entry2_filled, t.tp1_hit, t.tp2_hit, t.tp3_hit, "
        "t.stopped, t.sl_then_tp1, t.r_without_entry2, t.plan_json, t.events_json, s.context_json "
        "FROM trades t JOIN sessions s ON s.id = t.session_id ORDER BY COALESCE(s.plan_cursor_ms, s.start_ms), t.id");
    while (trades.executeStep()) {
      rows.trades.push_back(review_trade_from_row(trades));
    }
    auto& passes = conn.statements().get(
        "SELECT id, COALESCE(plan_cursor_ms,start_ms), mode, symbol, plan_tf, decision_bars, no_trade_json, "
        "context_json FROM sessions WHERE decision='no_trade' ORDER BY id");
    while (passes.executeStep()) {
      ReviewPass pass{.id = db::column_i64(passes, 0), .plan_ms = db::column_i64(passes, 1),
                      .mode = db::column_text(passes, 2), .symbol = db::column_text(passes, 3),
                      .tf = db::column_text(passes, 4), .decision_bars = db::column_i64(passes, 5)};
      const auto stored = db::column_optional_text(passes, 6);
      pass.context = parsed(db::column_optional_text(passes, 7));
      // A NULL column is turned into an error value, so the one check below drops both a missing
      // and an unreadable result.
      const auto result = stored ? sim::NoTradeResult::read_json(*stored)
                                 : std::expected<sim::NoTradeResult, std::string>(std::unexpected(""));
      if (!result) {
        continue;
      }
      // The stored `missed` flag is not trusted: the outcome texts say what happened.
      constexpr std::string_view all_hit = "all targets hit";
      // One side is enough. The match is exact, so new wording for this outcome must be changed
      // here too.
      pass.missed = result->long_trade.outcome == all_hit || result->short_trade.outcome == all_hit;
      pass.best_r = result->best_r;
      pass.long_r = result->long_trade.r;
      pass.short_r = result->short_trade.r;
      rows.passes.push_back(std::move(pass));
    }
    return rows;
  });
}

std::optional<Data> session_market_data(const ReviewTrade& trade) {
  // This test must come before get_object, which does not check the type; a context can parse and
  // still be an array or null.
  if (!trade.context || !trade.context->is_object()) {
    return std::nullopt;
  }
  const auto* data = trade.context->get_object().if_contains("data");
  if (data == nullptr) {
    return std::nullopt;
  }
  auto read = Data::from_value(*data);
  return read ? std::optional<Data>(std::move(*read)) : std::nullopt;
}

}  // namespace kestrune::bt
