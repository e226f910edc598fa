/*
 * Builds the data card for one session: it turns away sessions that have no metrics, awaits the
 * missing downloads, then reads the stored series up to the cursor and shapes them into a snapshot
 * and a card. The database is taken for the read only after the downloads have ended.
 */
#include "bt/commands/panel.hpp"

#include <fmt/format.h>

#include "bt/metric_data/ensure_metric_data.hpp"
#include "bt/snapshot/build_snapshot.hpp"
#include "types/symbols.hpp"

namespace kestrune::bt {

boost::asio::awaitable<std::expected<CoinCard, std::string>> bt_get_panel(std::shared_ptr<AppState> state,
                                                                          std::uint64_t session_id) {
  auto session = state->session(session_id);
  if (!session) {
    co_return std::unexpected(std::move(session.error()));
  }
  // Both refusals are cards, not errors, and come before any request is made. The mode is tested
  // first, so a Bitunix session in another mode gets the majors text.
  if (session->mode != "shitcoins") {
    co_return refusal_card(std::string(panel_majors_refusal));
  }
  if (session->source != "binance") {
    co_return refusal_card(std::string(panel_bitunix_refusal));
  }
  // The listing is the start of the daily windows: their history reaches back to it.
  const auto failures = co_await ensure_metric_data(*state->db, state->candle_clients(), state->coingecko,
                                                    session->symbol, session->onboard_ms, session->cursor_ms,
                                                    MetricSpans{}, *state->clock);
  const auto symbols = types::spot_symbol_for_perp(session->symbol);
  auto inputs = state->db->step(
      [&](db::Connection& conn) { return load_metric_series(conn, symbols, session->cursor_ms); });
  if (!inputs) {
    co_return std::unexpected(std::move(inputs.error()));
  }
  auto snapshot = build_snapshot(*inputs);
  // The snapshot is already built from what is stored; failures only add their texts.
  for (const auto& failure : failures) {
    snapshot.warnings.push_back(fmt::format("fetch failed: {}", failure));
  }
  // A blind session keeps the ATH's price masked until its decision is journalled.
  co_return build_metrics_panel(snapshot, session->price_scale, session->blind && !session->finished);
}

}  // namespace kestrune::bt
