/*
 * Advances a replay session in two phases. bt_step works on a copy of the session: it computes the
 * target, awaits the candles up to it, starts the ingest of what follows and, for a trade not yet
 * closed, gathers its candles and settlements. apply_step then takes the sessions lock, finds the
 * live session again by id and runs the simulation, which may pull the cursor back to an event.
 * The awaits must stay out of the second phase, because the mutex would otherwise be held across a
 * suspension.
 */
#include "bt/commands/step.hpp"

#include <algorithm>

#include <SQLiteCpp/Database.h>
#include <boost/asio/this_coro.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include "bt/candles.hpp"
#include "bt/commands/create_session.hpp"
#include "bt/commands/start_picks.hpp"
#include "bt/commands/steps_log.hpp"
#include "bt/db/candle_store.hpp"
#include "bt/db/coverage.hpp"
#include "bt/db/series.hpp"
#include "bt/db/settings.hpp"
#include "bt/ingest/ensure_candles_1m.hpp"
#include "bt/ingest/ingest_funding.hpp"
#include "bt/sim/trade.hpp"
#include "types/time_units.hpp"

namespace kestrune::bt {
namespace {

using StepResult = std::expected<StepReply, std::string>;

struct TradeInput {
  std::vector<Candle> candles;
  std::vector<sim::Settlement> settlements;
};

// Candles are read from next_ms on, but settlements are read again from the placing of the trade,
// so sim_step is also given those of earlier steps.
std::expected<TradeInput, std::string> read_trade_input(AppState& state, const Session& session,
                                                        const sim::TradeState& trade, std::int64_t target) {
  return state.db->step([&](db::Connection& conn) -> std::expected<TradeInput, std::string> {
    auto candles = db::load_1m_candles(conn, session.symbol, session.source, trade.next_ms, target);
    if (!candles) {
      return std::unexpected(std::move(candles.error()));
    }
    auto settlements = db::load_funding_between(conn, session.symbol, trade.placed_ms - 1, target);
    if (!settlements) {
      return std::unexpected(std::move(settlements.error()));
    }
    return TradeInput{std::move(*candles), std::move(*settlements)};
  });
}

// Coverage that claims minutes the database does not hold is dropped over the stretch.
std::expected<void, std::string> forget_coverage(db::Connection& conn, const Session& session, std::int64_t from,
                                                 std::int64_t to) {
  try {
    // A row that merely overlaps the stretch goes whole: for 600 000 to 900 000, a row of 0 to 700
    // 000 is deleted with its earlier part. The comparisons are strict, so a row ending exactly at
    // 600 000 stays.
    SQLite::Statement drop(conn.db(),
                           "DELETE FROM candle_coverage WHERE symbol=?1 AND source=?2 AND end_ms>?3 AND start_ms<?4");
    drop.bind(1, session.symbol);
    drop.bind(2, session.source);
    drop.bind(3, from);
    drop.bind(4, to);
    drop.exec();
    return {};
  } catch (const std::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

// The minutes and settlements the open trade walks through, downloaded where missing.
boost::asio::awaitable<std::expected<TradeInput, std::string>> load_trade_input(std::shared_ptr<AppState> state,
                                                                               Session session, std::int64_t target) {
  // Needs a session that holds a trade. The session is a by-value copy, so this reference stays
  // valid over the awaits below, whatever happens to the live one.
  const auto& trade = *session.trade;
  if (session.source == "binance") {
    auto funded = co_await ingest_funding(*state->db, state->binance, session.symbol, trade.placed_ms, target,
                                          *state->clock);
    if (!funded) {
      co_return std::unexpected(std::move(funded.error()));
    }
  }
  auto input = read_trade_input(*state, session, trade, target);
  // Handed back as it is: a failed read, a read with at least one candle, or an empty stretch of
  // up to 120 000 ms. Three empty minutes, 180 000 ms, go on to the reload.
  if (!input || !input->candles.empty() || target - trade.next_ms <= missing_stretch_ms) {
    co_return input;
  }
  if (auto dropped = state->db->step([&](db::Connection& conn) {
        return forget_coverage(conn, session, trade.next_ms, target);
      });
      !dropped) {
    co_return std::unexpected(std::move(dropped.error()));
  }
  auto reloaded = co_await ensure_candles_1m(state->fetch_progress("Reloading candles"), *state->db,
                                             state->candle_clients(), session.symbol, session.source, trade.next_ms,
                                             target, *state->clock);
  if (!reloaded) {
    co_return std::unexpected(std::move(reloaded.error()));
  }
  input = read_trade_input(*state, session, trade, target);
  // Still empty after a fresh download means there is nothing to walk; going on would move the
  // cursor past minutes the trade was never simulated through.
  if (input && input->candles.empty()) {
    co_return std::unexpected(std::string(
        "No 1m candles for this stretch: the trade cannot be simulated through it. Press Cancel/No trade or try "
        "again."));
  }
  co_return input;
}

// Absent or anything but a JSON boolean pauses.
std::expected<bool, std::string> pause_on_event(AppState& state) {
  auto stored = state.db->step([](db::Connection& conn) { return db::get_setting(conn, "pause_on_event"); });
  if (!stored) {
    return std::unexpected(std::move(stored.error()));
  }
  return !*stored || !(*stored)->is_bool() || (*stored)->as_bool();
}

std::string_view status_log_name(sim::TradeStatus status) {
  switch (status) {
    case sim::TradeStatus::pending: return "Pending";
    case sim::TradeStatus::open: return "Open";
    case sim::TradeStatus::closed: return "Closed";
  }
  return "Closed";
}

// Under the sessions lock: the simulation and the close are worked out on copies, and the live session changes
// only once the close is read, so a failed read leaves it as it was.
StepResult apply_step(AppState& state, std::uint64_t id, std::int64_t target, const TradeInput& input, bool pause) {
  const std::lock_guard lock(state.sessions_mutex);
  const auto found = state.sessions.find(id);
  if (found == state.sessions.end()) {
    return std::unexpected(std::string("unknown session"));
  }
  auto& live = found->second;
  auto trade = live.trade;
  bool paused = false;
  std::size_t walked = 0;
  if (trade && trade->status != sim::TradeStatus::closed) {
    walked = input.candles.size();
    // An event that ends before the target pulls it back: with a target of 3 600 000 and an event
    // end of 1 860 000, the step aims at 1 860 000 and the reply says paused. An event end equal
    // to the target changes nothing and does not count as a pause.
    if (const auto event_end = sim::sim_step(*trade, input.candles, input.settlements, pause);
        event_end && *event_end < target) {
      target = *event_end;
      paused = true;
    }
  }
  // Two steps at once never move the cursor back.
  const auto cursor = std::max(live.cursor_ms, target);
  // Read at the final cursor, so after a pause the trade is valued at the event and not at the
  // requested target.
  auto close = state.db->step([&](db::Connection& conn) {
    return db::last_1m_close_before(conn, live.symbol, live.source, cursor);
  });
  if (!close) {
    return std::unexpected(std::move(close.error()));
  }
  // Logged before the assignments below, while live.cursor_ms is still the old cursor and trade
  // has not been moved from. A trade that was closed before the step is logged with bars=0.
  if (trade) {
    write_steps_log(state.db_path,
                    fmt::format("s{} {}->{} bars={} next_t={} status={} paused={}", id, live.cursor_ms, cursor,
                                walked, trade->next_ms, status_log_name(trade->status), paused),
                    state.clock->now_ms());
  }
  live.trade = std::move(trade);
  live.cursor_ms = cursor;
  StepReply reply{.cursor_label = cursor_label(live, cursor), .paused_on_event = paused};
  if (live.trade) {
    reply.trade = sim::trade_view(*live.trade, *close, live.display());
  }
  return reply;
}

}  // namespace

boost::json::value StepReply::to_value() const {
  boost::json::object out;
  out["cursor_label"] = cursor_label;
  out["paused_on_event"] = paused_on_event;
  out["trade"] = trade ? boost::json::parse(trade->to_json()) : boost::json::value(nullptr);
  return out;
}

std::int64_t step_target(std::int64_t cursor_ms, std::int64_t bar_ms, std::int64_t n, std::int64_t now_ms) {
  // Zero or a negative n counts as one bar, and the upper limit bounds the product below.
  const auto bars = std::clamp<std::int64_t>(n, 1, max_history_bars);
  // Counting from the start of the bar means that a cursor inside a bar first completes it: at 5
  // 400 000 with bars of 3 600 000, n = 1 gives 7 200 000, only half a bar further.
  return std::min(bar_start(cursor_ms, bar_ms) + bars * bar_ms, bar_start(now_ms, types::minute_ms));
}

boost::asio::awaitable<std::expected<StepReply, std::string>> bt_step(std::shared_ptr<AppState> state, StepArgs args) {
  auto session = state->session(args.session_id);
  if (!session) {
    co_return std::unexpected(std::move(session.error()));
  }
  if (session->finished) {
    co_return std::unexpected(std::string("This session is finished"));
  }
  const auto target = step_target(session->cursor_ms, sim::tf_bar_ms(args.tf), args.n, state->clock->now_ms());
  if (target <= session->cursor_ms) {
    co_return std::unexpected(std::string("End of available data"));
  }
  auto loaded = co_await ensure_candles_1m(state->fetch_progress("Loading candles"), *state->db,
                                           state->candle_clients(), session->symbol, session->source,
                                           session->cursor_ms, target, *state->clock);
  if (!loaded) {
    // Recognised by the start of the error text, so rewording that message where it is made would
    // lose this reply.
    if (loaded.error().starts_with("offline mode")) {
      co_return std::unexpected(std::string("End of the downloaded data (offline)"));
    }
    co_return std::unexpected(std::move(loaded.error()));
  }
  const auto executor = co_await boost::asio::this_coro::executor;
  start_session_ingest(executor, state->ingest(),
                       {.symbol = session->symbol,
                        .source = session->source,
                        .from = target,
                        .to = target + session_lookahead_ms,
                        .trade_open = session->trade.has_value()});
  TradeInput input;
  // With no trade, or a closed one, the input stays empty.
  if (session->trade && session->trade->status != sim::TradeStatus::closed) {
    auto loaded_input = co_await load_trade_input(state, *session, target);
    if (!loaded_input) {
      co_return std::unexpected(std::move(loaded_input.error()));
    }
    input = std::move(*loaded_input);
  }
  const auto pause = pause_on_event(*state);
  if (!pause) {
    co_return std::unexpected(std::move(pause.error()));
  }
  // The id is passed and not the copy, since the live session may have changed or gone during the
  // awaits.
  co_return apply_step(*state, args.session_id, target, input, *pause);
}

}  // namespace kestrune::bt
