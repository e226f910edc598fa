// OKX's live trades: the "trades" channel of the v5 public WebSocket, read with simdjson's on-demand parser
// on the hot path. Each session carries a table of its instruments, so sizes in contracts become base units.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/array.hpp>

#include "adapters/stream_instruments.hpp"
#include "adapters/ws/ws_session.hpp"

namespace kestrune::adapters {

// OKX takes a subscribe request of up to this many arguments; the supervisor's groups fit one.
inline constexpr std::size_t okx_subscribe_group = 50;
// OKX closes a connection that is silent for 30 s; "ping" every 20 s keeps it open.
inline constexpr std::chrono::seconds okx_ping_interval{20};
inline constexpr std::string_view okx_ping_text = "ping";
inline constexpr std::chrono::seconds okx_idle{60};

// {"channel":"trades","instId":...} per symbol, in list order.
boost::json::array okx_subscribe_args(const std::vector<std::string>& symbols, bool spot);

// "wss://{host}:8443/ws/v5/public", one subscribe text per 50 arguments, the ping and the idle limit.
WsStreamConfig okx_stream_config(bool spot, const std::vector<std::string>& symbols);

// The session's message function. A text frame gives trades when it is one JSON object whose "arg" has
// "channel" "trades" and an "instId" among the instruments: one per element of "data" that is an object
// with "side" "buy" or "sell", under the instrument's symbol and sized by its contract size; "px", "sz"
// (lenient floats) and "ts" (a lenient integer) never refuse a trade, and "tradeId" is an exact id or 0.
// Pushes of other instruments, "pong", acknowledgements, errors and binary frames give nothing.
FrameParser okx_frame_parser(StreamInstruments instruments);

}  // namespace kestrune::adapters
