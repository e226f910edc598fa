// HTX's live trades: the "trade.detail" channels of the spot and linear-swap WebSockets, whose messages come
// as gzip frames and whose pings the client answers, read with simdjson's on-demand parser on the hot path.
// Swap sizes count contracts; each session carries the contract sizes of what it subscribed.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "adapters/stream_instruments.hpp"
#include "adapters/ws/ws_session.hpp"

namespace kestrune::adapters {

inline constexpr std::chrono::seconds htx_idle{60};

// {"id":name,"sub":"market.{name}.trade.detail"} per instrument, in the table's order.
std::vector<std::string> htx_subscribe_texts(const StreamInstruments& instruments);

// "wss://{spot host}/ws" or "wss://{swap host}/linear-swap-ws", the subscribe texts and the idle limit;
// HTX pings, so the client sends none.
WsStreamConfig htx_stream_config(bool spot, const StreamInstruments& instruments);

// The session's message function. A binary frame is inflated as gzip within the runtime's output cap (one
// that is not gzip, or inflates past the cap, gives nothing); a text frame is read as it is. {"ping":N} is
// answered with {"pong":N}. A message whose "ch" is "market.{name}.trade.detail" of one of the instruments
// gives one trade per row of "tick"."data" with "direction" "buy" or "sell", under that instrument's
// symbol and sized as htx_trade_row sizes, its id the venue table's ("tradeId" on spot, "id" on the swaps).
// Messages of any other channel give nothing.
FrameParser htx_frame_parser(const StreamInstruments& instruments);

}  // namespace kestrune::adapters
