// KuCoin's live trades: the match (spot) and execution (futures) topics of the WebSocket server that a
// public token request names, read with simdjson's on-demand parser on the hot path. Futures sizes count
// contracts; each session carries the multipliers of what it subscribed.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "adapters/stream_instruments.hpp"
#include "adapters/ws/ws_session.hpp"

namespace kestrune::adapters {

inline constexpr std::string_view kucoin_ping_text = R"({"id":"p","type":"ping"})";
inline constexpr std::chrono::seconds kucoin_idle{60};

// Where one session connects, from the answer to the token request.
struct KucoinServer {
  std::string url;  // carries the token: never logged or shown
  std::chrono::milliseconds ping_interval{};
  bool operator==(const KucoinServer&) const = default;
};

// "{endpoint}?token={token}&connectId=kbw{now_ms}" from the answer's token and first instance server, pinged
// every (its "pingInterval", at least 10 s) less 2 s. Fails when the answer has no token, or no endpoint, or
// one that is not wss://: a session would otherwise connect in the clear or nowhere.
std::expected<KucoinServer, std::string> kucoin_server(const boost::json::value& answer, std::int64_t now_ms);

// {"id":n,"privateChannel":false,"response":true,"topic":...,"type":"subscribe"} per instrument, n counting
// from 1 in the table's order; the topic "/market/match:{name}" on spot, "/contractMarket/execution:{name}"
// on futures.
std::vector<std::string> kucoin_subscribe_texts(bool spot, const StreamInstruments& instruments);

// The message function of a session on one market. A text frame gives a trade when it is one JSON object
// whose "type" is "message", whose "topic" is the trade topic of one of the instruments and whose "data" is
// a row kucoin_trade_row takes, under that instrument's symbol and sized by its multiplier. Messages of
// other topics, acknowledgements, pongs and binary frames give nothing.
FrameParser kucoin_frame_parser(bool spot, const StreamInstruments& instruments);

}  // namespace kestrune::adapters
