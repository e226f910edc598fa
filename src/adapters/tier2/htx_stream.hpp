// HTX's live trades: the "trade.detail" channels of the spot and linear-swap WebSockets, whose messages come
// as gzip frames and whose pings the client answers, read with simdjson's on-demand parser on the hot path.
// Swap sizes count contracts; each session carries the contract sizes of what it subscribed.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "adapters/contract_sizes.hpp"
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
// answered with {"pong":N}. A message whose "ch" names a channel gives one trade per row of "tick"."data"
// that htx_trade_row takes, under the table's entry for the channel's instrument. One outside the table is
// named in upper case without "-" and, on the swap market, takes the contract size `learnt` holds for it or
// is dropped when there is none. `learnt` must outlive the parser.
FrameParser htx_frame_parser(StreamInstruments instruments, const ContractSizes& learnt);

}  // namespace kestrune::adapters
