// MEXC's live trades: the "deal" channel of the contract WebSocket, read with simdjson's on-demand parser on
// the hot path. Deal sizes count contracts; each session carries the contract sizes of what it subscribed.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/stream_instruments.hpp"
#include "adapters/ws/ws_session.hpp"

namespace kestrune::adapters {

inline constexpr std::chrono::seconds mexc_ping_interval{15};
inline constexpr std::string_view mexc_ping_text = R"({"method":"ping"})";
inline constexpr std::chrono::seconds mexc_idle{60};

// {"method":"sub.deal","param":{"symbol":contract}} per instrument, in the table's order.
std::vector<std::string> mexc_subscribe_texts(const StreamInstruments& instruments);

// "wss://{host}/edge", the subscribe texts, the ping every 15 s and the idle limit.
WsStreamConfig mexc_stream_config(const StreamInstruments& instruments);

// The session's message function. A text frame gives trades when it is one JSON object whose "channel" is
// "push.deal": one per row of "data" (an array, or one row) that mexc_deal_trade takes, under the table's
// entry for "symbol". A contract outside the table gives nothing, since neither its name in the hub nor
// its contract size is known. Answers and pongs give nothing.
FrameParser mexc_frame_parser(StreamInstruments instruments);

}  // namespace kestrune::adapters
