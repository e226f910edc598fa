// Bitget's live trades: the "trade" channel of the v2 public WebSocket, one URL for both markets, read with
// simdjson's on-demand parser on the hot path.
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

// Bitget takes at most 50 arguments in one subscribe request.
inline constexpr std::size_t bitget_subscribe_group = 50;
// Bitget closes a connection that sends nothing for two minutes; its advice is "ping" every 30 s.
inline constexpr std::chrono::seconds bitget_ping_interval{25};
inline constexpr std::string_view bitget_ping_text = "ping";
inline constexpr std::chrono::seconds bitget_idle{70};

// {"channel":"trade","instId":...,"instType":"SPOT" or "USDT-FUTURES"} per symbol, in list order.
boost::json::array bitget_subscribe_args(const std::vector<std::string>& symbols, bool spot);

// "wss://{host}/v2/ws/public", one subscribe text per 50 arguments, the ping and the idle limit.
WsStreamConfig bitget_stream_config(bool spot, const std::vector<std::string>& symbols);

// The session's message function. A text frame gives trades when it is one JSON object whose "arg" has
// "channel" "trade" and an "instId" among the instruments, and whose "action" is "update": one per element
// of "data" that is an object with "side" exactly "buy" or "sell", under the instrument's symbol. Pushes of
// other instruments, snapshots, acknowledgements, "pong" and binary frames give nothing.
FrameParser bitget_frame_parser(StreamInstruments instruments);

}  // namespace kestrune::adapters
