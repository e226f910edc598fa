// What the decisions share: the session's simulator settings, the future after the decision downloaded (offline
// counts as done with what is stored), and the journalled context text with the bars after the decision.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "bt/candles.hpp"
#include "bt/sim/sim_config.hpp"
#include "bt/state/app_state.hpp"

namespace kestrune::bt {

// The stored settings, with the small caps' slippage for a "shitcoins" session, and checked: an account or risk
// that gives no R is the check's text.
std::expected<sim::SimConfig, std::string> decision_sim_config(db::Connection& conn, std::string_view mode);

// Minutes of [minutes_from, to) as "Loading the future", then for a Binance session the funding of
// [funding_from, to). An offline refusal is excused; any other failure is the answer.
boost::asio::awaitable<std::expected<void, std::string>> load_decision_future(std::shared_ptr<AppState> state,
                                                                              Session session,
                                                                              std::int64_t minutes_from,
                                                                              std::int64_t funding_from,
                                                                              std::int64_t to);

// The session's context (an empty object when it has none) with "candles_after" set to the bars as rows and,
// when given, "closed_ms"; compact, every object's keys sorted.
std::string decision_context_text(const std::optional<boost::json::value>& context, std::span<const Candle> after,
                                  const std::optional<boost::json::value>& closed_ms);

}  // namespace kestrune::bt
