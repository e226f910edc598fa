/*
 * Answers a chart request in a fixed order: take the session, download what its window needs, then
 * read the store and convert to displayed values. chart_window_start gives the start for both the
 * download and the read, so they begin at the same bar. The session is a copy taken before the
 * wait, so a cursor moved meanwhile shows only in a later reply.
 */
#include "bt/commands/chart.hpp"

#include <algorithm>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "bt/candles.hpp"
#include "bt/commands/start_picks.hpp"
#include "bt/db/tf_cache.hpp"
#include "bt/ingest/ensure_candles.hpp"
#include "types/json_write.hpp"

namespace kestrune::bt {

boost::json::value ChartReply::to_value() const {
  boost::json::array rows;
  rows.reserve(bars.size());
  for (const auto& bar : bars) {
    rows.push_back(boost::json::object{{"time", bar.time},
                                       {"open", types::f64_value(bar.open)},
                                       {"high", types::f64_value(bar.high)},
                                       {"low", types::f64_value(bar.low)},
                                       {"close", types::f64_value(bar.close)},
                                       {"volume", types::f64_value(bar.volume)}});
  }
  boost::json::object out;
  out["bars"] = std::move(rows);
  out["cursor_time"] = cursor_time;
  out["cursor_label"] = cursor_label;
  out["exhausted"] = exhausted;
  return out;
}

// With one-hour bars, a cursor at 10:20 and 3 bars wanted, the start is 10:00 + (1 - 3) h = 08:00,
// which gives the slots 08:00, 09:00 and 10:00. A count of zero or less is raised to 1.
std::int64_t chart_window_start(const Session& session, std::int64_t bar_ms, std::int64_t bars) {
  const auto wanted = std::clamp<std::int64_t>(bars, 1, max_history_bars);
  return std::max(bar_start(session.onboard_ms, bar_ms), bar_start(session.cursor_ms, bar_ms) + (1 - wanted) * bar_ms);
}

std::expected<ChartReply, std::string> build_chart(db::Connection& conn, const Session& session, std::int64_t bar_ms,
                                                   std::int64_t bars) {
  const auto from = chart_window_start(session, bar_ms, bars);
  auto candles = db::load_tf_candles(conn, session.symbol, session.source, from, session.cursor_ms, bar_ms);
  if (!candles) {
    return std::unexpected(std::move(candles.error()));
  }
  const auto display = session.display();
  // The start is never below the listing's slot, so this holds exactly when the window begins
  // there and a larger count could not move it.
  ChartReply reply{.cursor_time = display.time(session.cursor_ms),
                   .exhausted = from <= bar_start(session.onboard_ms, bar_ms)};
  reply.bars.reserve(candles->size());
  // The disguise is applied only to what leaves here; the window and the read above work on real
  // times, which the stored candles are keyed by.
  for (const auto& candle : *candles) {
    reply.bars.push_back({.time = display.time(candle.open_time),
                          .open = display.price(candle.o),
                          .high = display.price(candle.h),
                          .low = display.price(candle.l),
                          .close = display.price(candle.c),
                          .volume = candle.quote_volume});
  }
  return reply;
}

boost::asio::awaitable<std::expected<ChartReply, std::string>> bt_get_chart(std::shared_ptr<AppState> state,
                                                                            ChartArgs args) {
  auto session = state->session(args.session_id);
  if (!session) {
    co_return std::unexpected(std::move(session.error()));
  }
  const auto bar_ms = sim::tf_bar_ms(args.tf);
  // The download ends at the cursor, like the read below.
  auto loaded = co_await ensure_candles(state->fetch_progress("Loading history"), *state->db, state->candle_clients(),
                                        session->symbol, session->source, chart_window_start(*session, bar_ms, args.bars),
                                        session->cursor_ms, bar_ms, *state->clock);
  if (!loaded) {
    co_return std::unexpected(std::move(loaded.error()));
  }
  auto reply = state->db->step([&](db::Connection& conn) { return build_chart(conn, *session, bar_ms, args.bars); });
  if (reply) {
    reply->cursor_label = cursor_label(*session, session->cursor_ms);
  }
  co_return reply;
}

}  // namespace kestrune::bt
