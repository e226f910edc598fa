/*
 * Prepares a decision's inputs and its journal text: settings chosen by mode, market data fetched
 * into the database, and the context joined with what followed. The functions share no state of
 * their own; the downloads leave their result in the store, which the caller reads afterwards.
 */
#include "bt/commands/decision_parts.hpp"

#include <boost/json/object.hpp>

#include "bt/ingest/ensure_candles_1m.hpp"
#include "bt/ingest/ingest_funding.hpp"
#include "types/json_write.hpp"

namespace kestrune::bt {

std::expected<sim::SimConfig, std::string> decision_sim_config(db::Connection& conn, std::string_view mode) {
  auto cfg = sim::load_sim_config(conn);
  if (!cfg) {
    return cfg;
  }
  if (mode == "shitcoins") {
    // Changes the loaded copy, not the stored settings, and does so before the check, which thus
    // judges the slippage that will be used.
    cfg->slippage = cfg->slippage_shitcoins;
  }
  if (auto refused = cfg->check()) {
    return std::unexpected(std::move(*refused));
  }
  return cfg;
}

boost::asio::awaitable<std::expected<void, std::string>> load_decision_future(std::shared_ptr<AppState> state,
                                                                              Session session,
                                                                              std::int64_t minutes_from,
                                                                              std::int64_t funding_from,
                                                                              std::int64_t to) {
  const auto minutes = co_await ensure_candles_1m(state->fetch_progress("Loading the future"), *state->db,
                                                  state->candle_clients(), session.symbol, session.source,
                                                  minutes_from, to, *state->clock);
  // An offline refusal falls through to the funding step; another failure ends the call before
  // funding is asked for.
  if (auto failed = error_unless_offline(minutes)) {
    co_return std::unexpected(std::move(*failed));
  }
  if (session.source == "binance") {
    const auto funding =
        co_await ingest_funding(*state->db, state->binance, session.symbol, funding_from, to, *state->clock);
    if (auto failed = error_unless_offline(funding)) {
      co_return std::unexpected(std::move(*failed));
    }
  }
  co_return std::expected<void, std::string>{};
}

std::string decision_context_text(const std::optional<boost::json::value>& context, std::span<const Candle> after,
                                  const std::optional<boost::json::value>& closed_ms) {
  boost::json::object out;
  // A context that is not an object is treated like a missing one.
  if (context && context->is_object()) {
    out = context->as_object();
  }
  // Replaces a key of the same name in the context.
  out["candles_after"] = candles_to_json_rows(after);
  // An empty optional leaves the key out, while a given JSON null is written as null; finishing a
  // trade uses the latter for one that never closed.
  if (closed_ms) {
    out["closed_ms"] = *closed_ms;
  }
  return types::write_json(out);
}

}  // namespace kestrune::bt
