// Binance's live trades: the combined aggregate-trade streams of the futures and spot markets, read with
// simdjson's on-demand parser on the hot path.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/stream_instruments.hpp"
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

// Reads the trade of one combined-stream frame whose "stream" is the aggregate-trade stream of one of the
// instruments, under that instrument's symbol: its "data" event needs "s" as a text and "m" as a boolean;
// "p", "q" (lenient floats) and "T" (a lenient integer) never refuse a trade, and "a" is an exact id or 0.
// Frames that are not JSON, come from another stream, lack "data" or fail those checks give none. Keeps
// its parser and buffer between frames: one per session.
class AggTradeReader {
public:
  explicit AggTradeReader(const StreamInstruments& instruments);
  ~AggTradeReader();
  AggTradeReader(AggTradeReader&&) noexcept;
  AggTradeReader& operator=(AggTradeReader&&) noexcept;

  std::optional<types::Trade> read(std::string_view frame, bool spot);
  // The same, read in place when the string has room after the frame (a received payload).
  std::optional<types::Trade> read(const std::string& frame, bool spot);

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The session's message function: text frames through an AggTradeReader; every other frame gives nothing.
FrameParser binance_frame_parser(const StreamInstruments& instruments);

}  // namespace kestrune::adapters
