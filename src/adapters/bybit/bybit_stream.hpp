// Bybit's live trades: the "publicTrade" topics of the v5 public WebSocket of each market, read with
// simdjson's on-demand parser on the hot path.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/stream_instruments.hpp"
#include "adapters/ws/ws_session.hpp"

namespace kestrune::adapters {

// Bybit takes at most ten topics in one subscribe request.
inline constexpr std::size_t bybit_subscribe_group = 10;
// Bybit drops a connection that sends nothing for a while; its own advice is a ping every 20 s.
inline constexpr std::chrono::seconds bybit_ping_interval{20};
inline constexpr std::string_view bybit_ping_text = R"({"op":"ping"})";
inline constexpr std::chrono::seconds bybit_idle{60};

// {"args":["publicTrade.BTCUSDT",...],"op":"subscribe"} per group of ten symbols, in list order.
std::vector<std::string> bybit_subscribe_texts(const std::vector<std::string>& symbols);

// "wss://{host}/v5/public/spot" or ".../linear", with the subscribe texts, the ping and the idle limit.
WsStreamConfig bybit_stream_config(bool spot, const std::vector<std::string>& symbols);

// The session's message function. A text frame gives trades when it is one JSON object whose "topic" is
// "publicTrade.{symbol}" of one of the instruments: one per element of its "data" array that is an object
// with "S" exactly "Buy" or "Sell" and "s" a text, under the instrument's symbol; "p", "v" (lenient floats),
// "T" (lenient integer) and "i" (a text id, hashed; 0 without one) never refuse a trade. Everything else
// gives nothing.
FrameParser bybit_frame_parser(const StreamInstruments& instruments);

}  // namespace kestrune::adapters
