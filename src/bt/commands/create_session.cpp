/*
 * Puts the wait for the history first, so a failed download leaves no session behind. After it the
 * background load starts, and one draw of the disguise serves both the stored Session and the
 * SessionInfo, so the reply and later commands agree on the displayed clock.
 */
#include "bt/commands/create_session.hpp"

#include <algorithm>

#include <boost/asio/this_coro.hpp>

#include "bt/candles.hpp"
#include "bt/commands/start_picks.hpp"
#include "bt/ingest/ensure_candles.hpp"
#include "bt/state/blind.hpp"

namespace kestrune::bt {

boost::asio::awaitable<std::expected<SessionInfo, std::string>> create_session(std::shared_ptr<AppState> state,
                                                                               NewSession start) {
  const auto bar_ms = sim::tf_bar_ms(start.tf);
  const auto bars = std::clamp<std::int64_t>(start.history_bars, 1, max_history_bars);
  // The same window that chart_window_start gives for a cursor at the start: 100 one-hour bars
  // before a start at 500 h begin at 500 - 99 = 401 h, unless the listing is later.
  const auto from =
      std::max(bar_start(start.onboard_ms, bar_ms), bar_start(start.start_ms, bar_ms) - (bars - 1) * bar_ms);
  auto loaded = co_await ensure_candles(state->fetch_progress("Loading candles"), *state->db, state->candle_clients(),
                                        start.symbol, start.source, from, start.start_ms, bar_ms, *state->clock);
  if (!loaded) {
    co_return std::unexpected(std::move(loaded.error()));
  }
  const auto executor = co_await boost::asio::this_coro::executor;
  // Begins where the history above ends. The symbol and source are copied, as the session below
  // still needs them.
  start_session_ingest(executor, state->ingest(),
                       {.symbol = start.symbol,
                        .source = start.source,
                        .from = start.start_ms,
                        .to = start.start_ms + session_lookahead_ms,
                        .trade_open = false});
  const auto blind = start.blind ? draw_blind(start.start_ms, thread_random()) : BlindDisguise{};
  const auto id = state->next_session_id.fetch_add(1);
  // The symbol is copied while the mode and source are moved out, because the reply below reads it
  // again.
  Session session{.id = id,
                  .mode = std::move(start.mode),
                  .symbol = start.symbol,
                  .source = std::move(start.source),
                  .onboard_ms = start.onboard_ms,
                  .start_ms = start.start_ms,
                  .cursor_ms = start.start_ms,
                  .blind = start.blind,
                  .price_scale = blind.price_scale,
                  .time_offset_s = blind.time_offset_s};
  // A blind session's reply withholds the symbol and carries the base of its displayed clock; an
  // open one does the reverse.
  SessionInfo info{.id = id,
                   .symbol = start.blind ? std::nullopt : std::optional(start.symbol),
                   .blind = start.blind,
                   .base_time_s = start.blind ? std::optional(blind.base_time_s()) : std::nullopt,
                   .cursor_label = cursor_label(session, start.start_ms)};
  {
    // The lock covers the insertion alone. The reply had to be complete by now, since the session
    // is moved into the map.
    const std::lock_guard lock(state->sessions_mutex);
    state->sessions.emplace(id, std::move(session));
  }
  co_return info;
}

}  // namespace kestrune::bt
