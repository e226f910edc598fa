/*
 * Ends a session's trade by playing it forward over the minutes up to a horizon, journalling the
 * outcome and revealing the real market. bt_finish_trade works on a copy of the session while it
 * waits for the downloads; settle then repeats the checks on the live session and simulates,
 * journals and updates it in one go. The simulation runs on a copy of the trade, which replaces
 * the session's own only after the journal write.
 */
#include "bt/commands/finish_trade.hpp"

#include <algorithm>

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>

#include "bt/commands/decision_parts.hpp"
#include "bt/db/candle_store.hpp"
#include "bt/db/series.hpp"
#include "bt/journal/journal.hpp"
#include "bt/sim/counterfactual.hpp"
#include "bt/state/horizon.hpp"

namespace kestrune::bt {
namespace {

using FinishResult = std::expected<FinishReply, std::string>;

// Bounds the journalled text: a day of one-minute bars alone would be 1'440 rows. The earliest
// bars are the ones kept.
constexpr std::size_t max_finish_bars = 400;
constexpr std::int64_t bars_past_close = 10;

// Looks at the fills, not at the close reason, so a trade that took profit on a part and then lost
// the rest at the stop counts as stopped.
bool stopped_at_stop(const sim::TradeState& trade) {
  return std::ranges::any_of(trade.fills, [](const sim::Fill& fill) { return fill.kind == sim::LevelKind::sl; });
}

// Joins the trade's own state (targets done, close) with the analysis (entries filled, money and
// R). The planned flags tell a target that was missed from one the plan never had, since the done
// flags are read for all three targets either way.
db::JournalTrade journal_trade(const sim::TradeState& trade, const sim::SimResult& analysis, const Session& session,
                               std::string_view tf, std::optional<double> r_without_entry2, std::int64_t decision_bars,
                               std::int64_t now_ms) {
  const auto& plan = trade.plan;
  const bool stopped = stopped_at_stop(trade);
  const auto& reach = analysis.tp_reach;
  return {.created_ms = now_ms,
          .mode = session.mode,
          .symbol = session.symbol,
          .side = std::string(sim::side_name(plan.side)),
          .tf = std::string(tf),
          .tag = plan.tag,
          .entry1_filled = analysis.entry1_filled,
          .entry2_planned = plan.entry2.has_value(),
          .entry2_filled = analysis.entry2_filled,
          .tp1_planned = !plan.tps.empty(),
          .tp1_hit = trade.tp_done[0],
          .tp2_planned = plan.tps.size() >= 2,
          .tp2_hit = trade.tp_done[1],
          .tp3_planned = plan.tps.size() >= 3,
          .tp3_hit = trade.tp_done[2],
          .net_r = analysis.net_r,
          .net_usd = analysis.net_pnl,
          .pct_account = analysis.pct_account,
          .gross_usd = analysis.gross_pnl,
          .fees_usd = analysis.fees,
          .funding_usd = analysis.funding,
          .mfe_r = analysis.mfe_r,
          .mae_r = analysis.mae_r,
          .close_reason = trade.close_reason.value_or(""),
          .closed_ms = trade.closed_ms,
          .stopped = stopped,
          // TP1 was reached only after the stop had closed the trade.
          .sl_then_tp1 = stopped && !reach.empty() && reach.front().reached_after_ms && !reach.front().hit_in_trade,
          .r_without_entry2 = r_without_entry2,
          .decision_bars = decision_bars};
}

// The bars of the decision timeframe after the placement, up to ten bars past the close and never past the
// horizon.
std::vector<Candle> bars_after(std::span<const Candle> minutes, const sim::TradeState& trade, std::int64_t bar_ms,
                               std::int64_t horizon) {
  // With 15-minute bars and a close at 12:00 the limit is 12:00 + 150 min = 14:30, or the horizon
  // if that is earlier. A trade that never closed counts its ten bars from the placement.
  const auto until = trade.closed_ms.value_or(trade.placed_ms);
  const auto folded = aggregate_bars(minutes, bar_ms, std::min(horizon, bar_ms * bars_past_close + until));
  std::vector<Candle> after;
  for (const auto& bar : folded) {
    // The bar under way at the placement is kept: with one-hour bars and a placement at 10:20, the
    // 10:00 bar ends at 11:00 and stays, while one ending exactly at the placement is dropped.
    if (bar.open_time + bar_ms > trade.placed_ms && after.size() < max_finish_bars) {
      after.push_back(bar);
    }
  }
  return after;
}

// Under the sessions lock, then the database's. The live session is checked again, as another command may have
// ended it or queued orders during the downloads; nothing of it changes until the journal write succeeded.
FinishResult settle(AppState& state, std::uint64_t id, std::int64_t horizon) {
  // Code that needs both locks must take them in this order, or two threads could wait for each
  // other forever.
  const std::lock_guard lock(state.sessions_mutex);
  const auto found = state.sessions.find(id);
  if (found == state.sessions.end()) {
    return std::unexpected(std::string("unknown session"));
  }
  auto& live = found->second;
  if (live.finished) {
    return std::unexpected(std::string("This session is already finished"));
  }
  if (!live.trade) {
    return std::unexpected(std::string("No trade to finish"));
  }
  return state.db->step([&](db::Connection& conn) -> FinishResult {
    // A copy, so that an error return below leaves the session's trade as it was and the command
    // can be tried again.
    auto trade = *live.trade;
    const auto placed = trade.placed_ms;
    // One load serves the simulation and the analysis: the minutes from the placement are its tail.
    auto minutes = db::load_1m_candles(conn, live.symbol, live.source, std::min(trade.next_ms, placed), horizon);
    if (!minutes) {
      return std::unexpected(std::move(minutes.error()));
    }
    auto settlements = db::load_funding_between(conn, live.symbol, placed - 1, horizon);
    if (!settlements) {
      return std::unexpected(std::move(settlements.error()));
    }
    // Must come before the analysis, the price and the journal row, which all depend on the fills
    // and the closing time this run may add.
    sim::run_to_horizon(trade, *minutes, *settlements);
    // Cuts off minutes loaded only because the trade's next minute lay before the placement. The
    // span points into the loaded minutes, which must stay unchanged while it is used; it is empty
    // when no minute follows the placement.
    const auto from_placed =
        std::ranges::find_if(*minutes, [&](const Candle& minute) { return minute.open_time >= placed; });
    const std::span<const Candle> analysed(from_placed, minutes->end());
    auto analysis = sim::trade_result(trade, analysed);
    const auto r_without_entry2 = sim::single_entry_r(trade, analysed, *settlements);
    // A closed trade is valued at the last minute before its close, one still open at the
    // session's cursor.
    auto price = db::last_1m_close_before(conn, live.symbol, live.source, trade.closed_ms.value_or(live.cursor_ms));
    if (!price) {
      return std::unexpected(std::move(price.error()));
    }
    const auto tf = live.decision_tf.value_or(sim::Tf::m1);
    const auto bar_ms = sim::tf_bar_ms(tf);
    // Whole bars only: a start at 08:00 and a placement at 11:30 make 3 one-hour bars, the half
    // bar being cut off.
    const auto decision_bars = (placed - live.start_ms) / bar_ms;
    const auto now = state.clock->now_ms();
    // A JSON null rather than an empty optional, so the context has its "closed_ms" key even when
    // the trade never closed.
    const auto closed = trade.closed_ms ? boost::json::value(*trade.closed_ms) : boost::json::value(nullptr);
    const db::JournalSession row{
        .created_ms = now,
        .mode = live.mode,
        .symbol = live.symbol,
        .source = live.source,
        .start_ms = live.start_ms,
        .plan_cursor_ms = placed,
        .plan_tf = std::string(sim::tf_name(tf)),
        .blind = live.blind,
        .price_scale = live.price_scale,
        .time_offset_s = live.time_offset_s,
        .decision = "trade",
        .decision_bars = decision_bars,
        .context_json = decision_context_text(live.context, bars_after(analysed, trade, bar_ms, horizon), closed)};
    // The last step that can fail. The row above has already taken the disguise's scale and
    // offset, which are reset only after this write.
    const auto journalled =
        db::save_trade(conn, row, journal_trade(trade, analysis, live, row.plan_tf, r_without_entry2, decision_bars, now),
                       trade.plan.to_json(), sim::log_to_json(trade.log));
    if (!journalled) {
      return std::unexpected(std::move(journalled.error()));
    }
    // From here the session shows real values: with a scale of 1 and an offset of 0, the display
    // used for the reply below no longer disguises anything.
    live.finished = true;
    live.price_scale = 1;
    live.time_offset_s = 0;
    FinishReply reply{.trade = sim::trade_view(trade, *price, live.display()),
                      .analysis = std::move(analysis),
                      .symbol = live.symbol,
                      .plan_cursor_label = utc_label(placed),
                      .decision_bars = decision_bars};
    if (trade.closed_ms) {
      reply.closed_label = utc_label(*trade.closed_ms);
    }
    // Moved last, since the reply and its closing label are built from this trade.
    live.trade = std::move(trade);
    return reply;
  });
}

}  // namespace

// The trade and the analysis write themselves as JSON text; parsing it back nests them as objects
// instead of quoted strings.
boost::json::value FinishReply::to_value() const {
  boost::json::object out;
  out["trade"] = boost::json::parse(trade.to_json());
  out["analysis"] = boost::json::parse(analysis.to_json());
  out["symbol"] = symbol;
  out["plan_cursor_label"] = plan_cursor_label;
  out["closed_label"] = closed_label ? boost::json::value(*closed_label) : boost::json::value(nullptr);
  out["decision_bars"] = decision_bars;
  return out;
}

boost::asio::awaitable<std::expected<FinishReply, std::string>> bt_finish_trade(std::shared_ptr<AppState> state,
                                                                                std::uint64_t session_id) {
  // These checks spare a useless download; settle makes them again on the live session, because
  // this copy can be out of date by then.
  auto session = state->session(session_id);
  if (!session) {
    co_return std::unexpected(std::move(session.error()));
  }
  if (session->finished) {
    co_return std::unexpected(std::string("This session is already finished"));
  }
  if (!session->trade) {
    co_return std::unexpected(std::string("No trade to finish"));
  }
  const auto placed = session->trade->placed_ms;
  // Fixed once, before the downloads, and handed on to settle, so the simulation ends at the same
  // moment as the loaded data although the clock has moved on.
  const auto horizon = state->db->step([&](db::Connection& conn) { return horizon_end(conn, placed, *state->clock); });
  constexpr std::int64_t hour_ms = 3'600'000;
  auto loaded = co_await load_decision_future(state, *session, placed - hour_ms, placed, horizon);
  if (!loaded) {
    co_return std::unexpected(std::move(loaded.error()));
  }
  co_return settle(*state, session_id, horizon);
}

}  // namespace kestrune::bt
