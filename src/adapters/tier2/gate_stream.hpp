// Gate's live trades: the "spot.trades" and "futures.trades" channels of its two v4 WebSockets, read with
// simdjson's on-demand parser on the hot path. Futures sizes count contracts; each session carries the
// multipliers of the contracts it subscribed.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "adapters/stream_instruments.hpp"
#include "adapters/ws/ws_session.hpp"

namespace kestrune::adapters {

inline constexpr std::chrono::seconds gate_ping_interval{15};
inline constexpr std::chrono::seconds gate_idle{60};

// {"channel":...,"event":"subscribe","payload":[contract],"time":now in whole seconds}.
std::string gate_subscribe_text(std::string_view channel, std::string_view contract, std::int64_t now_ms);

// "wss://{spot host}/ws/v4/" or "wss://{futures host}/v4/ws/usdt", one subscribe text per instrument
// stamped with now_ms, {"channel":"spot.ping","time":0} (or "futures.ping") every 15 s and the idle limit.
WsStreamConfig gate_stream_config(bool spot, const StreamInstruments& instruments, std::int64_t now_ms);

// The session's message function. A text frame gives trades when it is one JSON object whose "channel" is
// the market's trades channel and whose "event" is "update": one per row of "result" (an array, or one
// object) that gate_spot_trade_row or gate_futures_trade_row takes. The row's "contract" (else
// "currency_pair") names its instrument; a row of an instrument the session did not subscribe gives nothing.
FrameParser gate_frame_parser(StreamInstruments instruments);

}  // namespace kestrune::adapters
