/*
 * Ends a session without a trade and later shows what the market did next. A pass has two phases:
 * the bars before the cursor and the future after it are awaited on a copy of the session, then
 * one stretch without waits checks the live session again, scores the pass, journals it and marks
 * the session finished. The reveal chart refuses to answer until that mark is set, and reads
 * stored bars only.
 */
#include "bt/commands/no_trade.hpp"

#include <algorithm>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>

#include "bt/commands/case_context.hpp"
#include "bt/commands/decision_parts.hpp"
#include "bt/db/candle_store.hpp"
#include "bt/db/series.hpp"
#include "bt/db/tf_cache.hpp"
#include "bt/ingest/ensure_candles_1m.hpp"
#include "bt/ingest/native_candles.hpp"
#include "bt/journal/journal.hpp"
#include "bt/sim/counterfactual.hpp"
#include "bt/state/horizon.hpp"
#include "types/time_units.hpp"

namespace kestrune::bt {
namespace {

using NoTradeAnswer = std::expected<NoTradeReply, std::string>;

constexpr std::string_view has_decision_text = "This session already has a decision";
constexpr std::int64_t atr_bars = 20;
constexpr std::int64_t max_pass_bars = 120;
constexpr std::int64_t max_reveal_bars = 1'000'000;

// The ATR's bars before the cursor: whole native bars where the cache lacks them, then the minutes of the bar
// still forming at the cursor. Offline refusals fail here, as the ATR would be made of nothing.
boost::asio::awaitable<std::expected<void, std::string>> load_atr_history(std::shared_ptr<AppState> state,
                                                                          Session session, std::int64_t bar_ms) {
  const auto cursor = session.cursor_ms;
  const auto from = cursor - atr_bars * bar_ms;
  if (bar_ms == types::minute_ms) {
    co_return co_await ensure_candles_1m(std::nullopt, *state->db, state->candle_clients(), session.symbol,
                                         session.source, from, cursor, *state->clock);
  }
  // With hourly bars and a cursor at 10:25, from is 14:25 the day before, first is 14:00 and
  // forming is 10:00: twenty native bars fill 14:00 to 10:00 and minutes fill 10:00 to 10:25. The
  // forming bar is not taken whole, as it would hold prices from after the cursor.
  const auto forming = bar_start(cursor, bar_ms);
  const auto first = bar_start(from, bar_ms);
  if (first < forming) {
    const auto cached = state->db->step([&](db::Connection& conn) {
      return db::cached_tf_open_times(conn, session.symbol, session.source, bar_ms, first, forming);
    });
    if (!cached) {
      co_return std::unexpected(cached.error());
    }
    for (const auto& stretch : db::missing_bar_ranges(*cached, first, forming, bar_ms)) {
      auto stored = co_await ingest_native_candles(*state->db, state->candle_clients(), session.symbol,
                                                   session.source, stretch.start_ms, stretch.end_ms, bar_ms,
                                                   *state->clock);
      if (!stored) {
        co_return stored;
      }
    }
  }
  co_return co_await ensure_candles_1m(std::nullopt, *state->db, state->candle_clients(), session.symbol,
                                       session.source, std::max(from, forming), cursor, *state->clock);
}

// Under the sessions lock, then the database's. The live session is checked again, as a plan or another
// decision may have landed during the downloads; it changes only once the journal holds the pass.
NoTradeAnswer decide(AppState& state, std::uint64_t id, sim::Tf tf, std::int64_t horizon) {
  const std::lock_guard lock(state.sessions_mutex);
  const auto found = state.sessions.find(id);
  if (found == state.sessions.end()) {
    return std::unexpected(std::string("unknown session"));
  }
  auto& live = found->second;
  if (live.finished || live.trade) {
    return std::unexpected(std::string(has_decision_text));
  }
  return state.db->step([&](db::Connection& conn) -> NoTradeAnswer {
    const auto cursor = live.cursor_ms;
    const auto bar_ms = sim::tf_bar_ms(tf);
    const auto cfg = decision_sim_config(conn, live.mode);
    if (!cfg) {
      return std::unexpected(cfg.error());
    }
    const auto price = db::last_1m_close_before(conn, live.symbol, live.source, cursor);
    if (!price) {
      return std::unexpected(price.error());
    }
    if (!*price) {
      return std::unexpected(std::string("No price data at the cursor"));
    }
    const auto p = **price;
    auto bars = db::load_tf_candles(conn, live.symbol, live.source, cursor - atr_bars * bar_ms, cursor, bar_ms);
    if (!bars) {
      return std::unexpected(bars.error());
    }
    // An hourly bar opened at 10:00 ends at 11:00, past a 10:25 cursor, and is dropped; one that
    // ends exactly at the cursor stays. The ATR so rests on closed bars.
    std::erase_if(*bars, [&](const Candle& bar) { return bar.open_time + bar_ms > cursor; });
    const auto atr = sim::decision_atr(*bars, p);
    const auto context = boost::json::value(build_case_context(conn, live, tf, cursor));
    const auto minutes = db::load_1m_candles(conn, live.symbol, live.source, cursor, horizon);
    if (!minutes) {
      return std::unexpected(minutes.error());
    }
    // The lower bound is one millisecond early so that a settlement stamped exactly at the cursor
    // is read too.
    const auto settlements = db::load_funding_between(conn, live.symbol, cursor - 1, horizon);
    if (!settlements) {
      return std::unexpected(settlements.error());
    }
    auto after = aggregate_bars(*minutes, bar_ms, cursor + max_pass_bars * bar_ms);
    // A cursor inside a bar can touch one slot more than the count: 120 hours from 10:25 run from
    // that 10:00 slot to the 10:00 slot five days later, which makes 121, so the last is cut.
    if (after.size() > static_cast<std::size_t>(max_pass_bars)) {
      after.resize(max_pass_bars);
    }
    auto result = sim::no_trade_result(*cfg, p, atr, cursor, *minutes, *settlements);
    if (!result) {
      return std::unexpected(std::move(result.error()));
    }
    // Whole bars only, by integer division: a start at 08:00 and a cursor at 10:25 make 2 hourly
    // bars.
    const auto decision_bars = (cursor - live.start_ms) / bar_ms;
    // Records the disguise the decision was taken under, so it must be filled before the scale and
    // offset are reset below.
    const db::JournalSession row{.created_ms = state.clock->now_ms(),
                                 .mode = live.mode,
                                 .symbol = live.symbol,
                                 .source = live.source,
                                 .start_ms = live.start_ms,
                                 .plan_cursor_ms = cursor,
                                 .plan_tf = std::string(sim::tf_name(tf)),
                                 .blind = live.blind,
                                 .price_scale = live.price_scale,
                                 .time_offset_s = live.time_offset_s,
                                 .decision = "no_trade",
                                 .decision_bars = decision_bars,
                                 .context_json = decision_context_text(context, after, std::nullopt)};
    if (auto saved = db::save_session(conn, row, result->to_json()); !saved) {
      return std::unexpected(std::move(saved.error()));
    }
    // Reached only after a successful save, so a failed one leaves the session open for another
    // try. Scale 1 and offset 0 lift the disguise for later charts.
    live.finished = true;
    live.price_scale = 1;
    live.time_offset_s = 0;
    live.decision_tf = tf;
    // Each stop lies one ATR from the price and each target two: at a price of 100 and an ATR of 2
    // the long gets 98 and 104, the short 102 and 96. The price is the stored close, not the
    // disguised one.
    return NoTradeReply{.result = std::move(*result),
                        .ref_price = p,
                        .levels = {{"LONG SL", p - atr},
                                   {"LONG TP", p + 2 * atr},
                                   {"SHORT SL", p + atr},
                                   {"SHORT TP", p - 2 * atr}},
                        .symbol = live.symbol,
                        .plan_cursor_label = utc_label(cursor),
                        .decision_bars = decision_bars};
  });
}

}  // namespace

boost::json::value NoTradeReply::to_value() const {
  boost::json::object out;
  // Built from the same text form that the journal stores, so both carry the same result.
  out["result"] = boost::json::parse(result.to_json());
  out["ref_price"] = ref_price;
  boost::json::array rows;
  for (const auto& [label, price] : levels) {
    rows.push_back(boost::json::array{boost::json::value(label), boost::json::value(price)});
  }
  out["levels"] = std::move(rows);
  out["symbol"] = symbol;
  out["plan_cursor_label"] = plan_cursor_label;
  out["decision_bars"] = decision_bars;
  return out;
}

boost::asio::awaitable<std::expected<NoTradeReply, std::string>> bt_no_trade(std::shared_ptr<AppState> state,
                                                                             std::uint64_t session_id, sim::Tf tf) {
  auto session = state->session(session_id);
  if (!session) {
    co_return std::unexpected(std::move(session.error()));
  }
  // Spares the downloads for a session already decided; the test is repeated under the lock
  // because the waits below leave room for a change.
  if (session->finished || session->trade) {
    co_return std::unexpected(std::string(has_decision_text));
  }
  const auto cursor = session->cursor_ms;
  // Fixed once and handed to both the download and the scoring, so the two cover the same future
  // however long the download takes.
  const auto horizon = state->db->step([&](db::Connection& conn) { return horizon_end(conn, cursor, *state->clock); });
  auto history = co_await load_atr_history(state, *session, sim::tf_bar_ms(tf));
  if (!history) {
    co_return std::unexpected(std::move(history.error()));
  }
  auto future = co_await load_decision_future(state, *session, cursor, cursor, horizon);
  if (!future) {
    co_return std::unexpected(std::move(future.error()));
  }
  co_return decide(*state, session_id, tf, horizon);
}

std::expected<ChartReply, std::string> bt_get_reveal_chart(AppState& state, RevealArgs args) {
  auto session = state.session(args.session_id);
  if (!session) {
    return std::unexpected(std::move(session.error()));
  }
  if (!session->finished) {
    return std::unexpected(std::string("The future is hidden until the trade is finished"));
  }
  const auto& trade = session->trade;
  const auto decided = trade ? trade->placed_ms : session->cursor_ms;
  const auto horizon_ms = state.db->step([](db::Connection& conn) { return horizon_days(conn); }) * types::day_ms;
  const auto bar_ms = sim::tf_bar_ms(args.tf);
  const auto bars_after = std::clamp<std::int64_t>(args.bars_after, 0, max_reveal_bars);
  const auto bars_back = std::min(args.bars_back, max_reveal_bars);
  auto anchor = session->cursor_ms;
  if (trade && trade->closed_ms) {
    anchor = std::max(anchor, *trade->closed_ms);
  }
  // The earliest limit wins. The requested bars count from the later of cursor and close, the
  // horizon from the trade's placing or, without a trade, from the cursor; the start of the
  // present minute keeps out a minute still forming.
  const auto end = std::min({anchor + bars_after * bar_ms, decided + horizon_ms,
                             bar_start(state.clock->now_ms(), types::minute_ms)});
  // With hourly bars, a cursor at 10:25 and an end at 13:10, after is 2 while the slots 10:00 to
  // 13:00 number 4. The 2 added below covers that difference, so a bars_back of 5 still reaches
  // 05:00. An end at or before the cursor counts as no bars after.
  const auto after = end > session->cursor_ms ? (end - session->cursor_ms) / bar_ms : 0;
  // The chart ends at its session's cursor, so a copy is moved to the end and the stored session
  // stays where it was.
  auto at_end = *session;
  at_end.cursor_ms = end;
  auto reply = state.db->step([&](db::Connection& conn) { return build_chart(conn, at_end, bar_ms, bars_back + after + 2); });
  if (reply) {
    reply->cursor_label = utc_label(end);
  }
  return reply;
}

}  // namespace kestrune::bt
