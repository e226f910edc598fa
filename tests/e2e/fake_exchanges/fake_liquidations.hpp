// Binance USD-M's all-market liquidation stream ("!forceOrder@arr") as the fakes show it: a scripted list of
// forced orders, one a second on every connection, again from the first after the last, stamped with the
// time of sending. Among them a liquidated long of exactly 20000 USD, one too small to be recorded and one
// large enough for its amount to be written on the chart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "net/ws_connection.hpp"

namespace kestrune::e2e {

inline constexpr std::size_t scripted_liquidations = 7;

// The forceOrder event of the script's order `index` (taken modulo its length) at `now_ms`.
std::string liquidation_event_text(std::size_t index, std::int64_t now_ms);

// Whether an upgrade target asks for the liquidation stream.
bool is_liquidation_stream(std::string_view target);

// Runs on the connection's strand until the client leaves.
boost::asio::awaitable<void> run_liquidation_stream(net::WsConnection connection);

}  // namespace kestrune::e2e
