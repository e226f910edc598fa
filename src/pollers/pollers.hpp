// The six statistics pollers: open interest, funding and trader positioning of every watched symbol, fetched
// at fixed paces through the venues' adapters (and so the limiter, in the live lane), written to the market
// store and to the hub's latest-value maps. Each reads a fresh watchlist at the start of every pass; one
// failing request never stops a pass.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "net/runtime/task.hpp"
#include "pollers/poller_hub.hpp"

namespace kestrune::pollers {

inline constexpr std::string_view pollers_target = "kbw_lib::pollers";

// Starts the six pollers in their fixed order; they run until aborted. The caller owns the handles.
std::vector<net::JoinHandle<void>> start_pollers(const boost::asio::any_io_executor& executor,
                                                 std::shared_ptr<PollerHub> hub);

// Every perpetual venue: the current open interest, stored (but Binance's) and kept as the latest.
boost::asio::awaitable<void> poll_open_interest(std::shared_ptr<PollerHub> hub);
// Binance every 5 s into the latest map only.
boost::asio::awaitable<void> poll_binance_live_oi(std::shared_ptr<PollerHub> hub);
// Binance's 5-minute history into the store, deeper every 40th pass.
boost::asio::awaitable<void> poll_oi_history(std::shared_ptr<PollerHub> hub);
boost::asio::awaitable<void> poll_funding(std::shared_ptr<PollerHub> hub);
boost::asio::awaitable<void> poll_positioning(std::shared_ptr<PollerHub> hub);
// Funding and open-interest history once per symbol and process.
boost::asio::awaitable<void> poll_history_seed(std::shared_ptr<PollerHub> hub);

}  // namespace kestrune::pollers
