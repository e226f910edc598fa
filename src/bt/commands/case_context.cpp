/*
 * Builds the record in two stages: the bars for any session, then for a "shitcoins" session on
 * Binance one snapshot that feeds the data, the card and the notes alike. An early return hands
 * back the first stage as it is, so readers must expect the later keys to be missing.
 */
#include "bt/commands/case_context.hpp"

#include <algorithm>
#include <cmath>

#include "bt/candles.hpp"
#include "bt/db/tf_cache.hpp"
#include "bt/metrics/metrics_panel.hpp"
#include "bt/snapshot/build_snapshot.hpp"
#include "types/checked_math.hpp"
#include "types/symbols.hpp"

namespace kestrune::bt {

boost::json::object build_case_context(db::Connection& conn, const Session& session, sim::Tf tf, std::int64_t cursor) {
  const auto bar_ms = sim::tf_bar_ms(tf);
  // Never before the session's history, which the chart could not show either.
  const auto from = std::max(types::floor_div(session.onboard_ms, bar_ms) * bar_ms,
                             (types::floor_div(cursor, bar_ms) + 1 - context_bar_slots) * bar_ms);
  // With one-hour bars and a cursor at 200.5 h, the window starts at (200 + 1 - 120) h = 81 h:
  // slots 81 to 200.
  auto bars = db::load_tf_candles(conn, session.symbol, session.source, from, cursor, bar_ms);
  const std::vector<Candle> before = bars ? std::move(*bars) : std::vector<Candle>{};
  boost::json::object context;
  context["tf"] = sim::tf_name(tf);
  context["cursor_ms"] = cursor;
  // JSON has no NaN or infinity, so such a close is stored as null, as is the lack of any bar.
  context["last_close"] = !before.empty() && std::isfinite(before.back().c) ? boost::json::value(before.back().c)
                                                                            : boost::json::value(nullptr);
  context["candles_before"] = candles_to_json_rows(before);
  if (session.mode != "shitcoins" || session.source != "binance") {
    return context;
  }
  const auto inputs = load_metric_series(conn, types::spot_symbol_for_perp(session.symbol), cursor);
  if (!inputs) {
    return context;
  }
  const auto snapshot = build_snapshot(*inputs);
  // The stored card shows the real price, also for a blind session: the review comes after the reveal.
  auto card = build_metrics_panel(snapshot, 1.0, false).to_value();
  card.erase("quirks");
  card.erase("fixes");
  context["data"] = snapshot.data.serialize();
  context["panel"] = std::move(card);
  context["quality"] = notes_value(snapshot.notes);
  return context;
}

}  // namespace kestrune::bt
