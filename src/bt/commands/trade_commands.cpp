/*
 * Places a plan, queues orders and reads the trade of a replay session. Prices from the trader are
 * divided by the session's price_scale on the way in, and session.display() goes to trade_view on
 * the way out. bt_place_plan does its reads and its download on a copy of the session, then locks,
 * checks again and stores the trade; bt_trade_order changes the live trade under the same lock.
 * Both answer through current_trade once the lock is released, so the reply is built from the
 * stored state.
 */
#include "bt/commands/trade_commands.hpp"

#include "bt/commands/case_context.hpp"
#include "bt/commands/decision_parts.hpp"
#include "bt/db/candle_store.hpp"
#include "bt/ingest/ingest_funding.hpp"
#include "bt/sim/trade.hpp"
#include "bt/state/horizon.hpp"
#include "types/time_units.hpp"

namespace kestrune::bt {
namespace {

constexpr std::string_view has_trade_text = "This session already has a trade";

// With a scale of 100, an entry of 5 000 becomes 50. An entry without a price stays without one.
// The scale must not be zero.
sim::Plan real_prices(sim::Plan plan, double scale) {
  if (plan.entry1.price) {
    *plan.entry1.price /= scale;
  }
  if (plan.entry2 && plan.entry2->price) {
    *plan.entry2->price /= scale;
  }
  plan.sl /= scale;
  for (auto& tp : plan.tps) {
    tp.price /= scale;
  }
  return plan;
}

struct PlacementInputs {
  double price = 0;
  sim::SimConfig cfg;
  std::int64_t horizon_ms = 0;
};

std::expected<PlacementInputs, std::string> placement_inputs(db::Connection& conn, const Session& session) {
  auto price = db::last_1m_close_before(conn, session.symbol, session.source, session.cursor_ms);
  if (!price) {
    return std::unexpected(std::move(price.error()));
  }
  // The read can succeed and still hold no close; a plan cannot be placed without a price.
  if (!*price) {
    return std::unexpected(std::string("No price data at the cursor"));
  }
  auto cfg = decision_sim_config(conn, session.mode);
  if (!cfg) {
    return std::unexpected(std::move(cfg.error()));
  }
  return PlacementInputs{.price = **price, .cfg = *cfg, .horizon_ms = horizon_days(conn) * types::day_ms};
}

std::expected<sim::TradeView, std::string> current_trade(AppState& state, std::uint64_t session_id) {
  auto view = bt_get_trade(state, session_id);
  if (!view) {
    return std::unexpected(std::move(view.error()));
  }
  if (!*view) {
    return std::unexpected(std::string("no trade"));
  }
  return std::move(**view);
}

}  // namespace

boost::asio::awaitable<std::expected<sim::TradeView, std::string>> bt_place_plan(std::shared_ptr<AppState> state,
                                                                                 PlacePlanArgs args) {
  auto session = state->session(args.session_id);
  if (!session) {
    co_return std::unexpected(std::move(session.error()));
  }
  if (session->finished || session->trade) {
    co_return std::unexpected(std::string(has_trade_text));
  }
  const auto plan = real_prices(std::move(args.plan), session->price_scale);
  const auto inputs = state->db->step([&](db::Connection& conn) { return placement_inputs(conn, *session); });
  if (!inputs) {
    co_return std::unexpected(inputs.error());
  }
  // Fixed once here, so that funding, trade, context and plan_cursor_ms share one time even if a
  // step moves the live cursor meanwhile.
  const auto cursor = session->cursor_ms;
  if (session->source == "binance") {
    const auto funded = co_await ingest_funding(*state->db, state->binance, session->symbol, cursor,
                                                cursor + inputs->horizon_ms, *state->clock);
    // When error_unless_offline returns nothing, placing goes on, even if the download itself did
    // not succeed.
    if (auto failed = error_unless_offline(funded)) {
      co_return std::unexpected(std::move(*failed));
    }
  }
  // Worked out before the lock is taken, so a refused plan leaves the session untouched.
  auto trade = sim::place_plan(plan, inputs->cfg, cursor, inputs->price);
  if (!trade) {
    co_return std::unexpected(std::move(trade.error()));
  }
  auto context = state->db->step(
      [&](db::Connection& conn) { return build_case_context(conn, *session, args.tf, cursor); });
  {
    // The block ends before current_trade, which looks the session up anew.
    const std::lock_guard lock(state->sessions_mutex);
    const auto found = state->sessions.find(args.session_id);
    if (found == state->sessions.end()) {
      co_return std::unexpected(std::string("unknown session"));
    }
    // Checked again: a plan or a pass may have landed during the download.
    auto& live = found->second;
    if (live.finished || live.trade) {
      co_return std::unexpected(std::string(has_trade_text));
    }
    live.trade = std::move(*trade);
    live.context = boost::json::value(std::move(context));
    live.decision_tf = args.tf;
    live.plan_cursor_ms = cursor;
  }
  co_return current_trade(*state, args.session_id);
}

std::expected<sim::TradeView, std::string> bt_trade_order(AppState& state, std::uint64_t session_id,
                                                          sim::Order order) {
  {
    const std::lock_guard lock(state.sessions_mutex);
    const auto found = state.sessions.find(session_id);
    if (found == state.sessions.end()) {
      return std::unexpected(std::string("unknown session"));
    }
    auto& live = found->second;
    // Only the value of a move_sl order is scaled; other kinds pass theirs unchanged. At a scale
    // of 100, a stop of 4 800 becomes 48.
    if (order.kind == sim::Order::Kind::move_sl) {
      order.value /= live.price_scale;
    }
    if (!live.trade) {
      return std::unexpected(std::string("No active trade"));
    }
    // queue_order answers with a refusal text or with nothing, and nothing means the order was
    // accepted.
    if (auto refused = sim::queue_order(*live.trade, order, live.cursor_ms)) {
      return std::unexpected(std::move(*refused));
    }
  }
  return current_trade(state, session_id);
}

std::expected<std::optional<sim::TradeView>, std::string> bt_get_trade(AppState& state, std::uint64_t session_id) {
  auto session = state.session(session_id);
  if (!session) {
    return std::unexpected(std::move(session.error()));
  }
  // Read before the trade is looked at, so a failed read is an error even for a session without a
  // trade.
  auto price = state.db->step([&](db::Connection& conn) {
    return db::last_1m_close_before(conn, session->symbol, session->source, session->cursor_ms);
  });
  if (!price) {
    return std::unexpected(std::move(price.error()));
  }
  if (!session->trade) {
    return std::nullopt;
  }
  return sim::trade_view(*session->trade, *price, session->display());
}

}  // namespace kestrune::bt
