// The trade of a session: a plan placed at the cursor in the prices the trader sees (converted back to real
// prices), the trader's orders queued for the next simulated minute, and the trade as the trader sees it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "bt/sim/plan.hpp"
#include "bt/sim/view.hpp"
#include "bt/state/app_state.hpp"

namespace kestrune::bt {

struct PlacePlanArgs {
  std::uint64_t session_id = 0;
  sim::Plan plan;  // displayed prices
  sim::Tf tf = sim::Tf::h1;  // what the trader looked at when deciding
};

// Waits only for the funding of a Binance session up to the horizon, which offline is skipped.
boost::asio::awaitable<std::expected<sim::TradeView, std::string>> bt_place_plan(std::shared_ptr<AppState> state,
                                                                                 PlacePlanArgs args);

// A move_sl price is a displayed price. The order acts in the next step.
std::expected<sim::TradeView, std::string> bt_trade_order(AppState& state, std::uint64_t session_id,
                                                          sim::Order order);

// None when the session has no trade; valued at the close of the last minute before the cursor.
std::expected<std::optional<sim::TradeView>, std::string> bt_get_trade(AppState& state, std::uint64_t session_id);

}  // namespace kestrune::bt
