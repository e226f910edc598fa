// Binance's live trades: the combined aggregate-trade streams of the futures and spot markets, read with
// simdjson's on-demand parser on the hot path.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/ws/ws_session.hpp"
#include "types/trade.hpp"

namespace kestrune::adapters {

// Every session ends after this long without a frame; Binance sends pings of its own well within it.
inline constexpr std::chrono::seconds binance_idle{90};

// "wss://{host}/market/stream?streams=btcusdt@aggTrade/..." (perpetual) or "wss://{host}:9443/stream?streams=..."
std::string binance_stream_url(bool spot, const std::vector<std::string>& symbols);

// The futures diff-depth stream of one symbol, ten updates a second.
std::string binance_depth_stream_url(std::string_view symbol);
// The futures stream of every symbol's liquidation orders.
std::string binance_liquidation_stream_url();

WsStreamConfig binance_stream_config(bool spot, const std::vector<std::string>& symbols);

// Reads the trade of one combined-stream frame: its "data" event needs "s" as a text and "m" as a boolean;
// "p", "q" (lenient floats), "T" and "a" (lenient integers) never refuse a trade. Frames that are not JSON,
// lack "data" or fail those checks give none. Keeps its parser and buffer between frames: one per session.
class AggTradeReader {
public:
  AggTradeReader();
  ~AggTradeReader();
  AggTradeReader(AggTradeReader&&) noexcept;
  AggTradeReader& operator=(AggTradeReader&&) noexcept;

  std::optional<types::Trade> read(std::string_view frame, bool spot);

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The session's message function: text frames through an AggTradeReader; every other frame gives nothing.
FrameParser binance_frame_parser();

}  // namespace kestrune::adapters
