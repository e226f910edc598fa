// The one WebSocket session loop behind every venue's live trade stream: connect, subscribe, announce,
// then read frames under two idle rules while pinging, and hand each frame's parsed trades on as one batch.
// A session never reconnects: it ends with an error text (or quietly when the ingest closes) and the
// supervisor decides.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "adapters/stream_sink.hpp"
#include "net/ws_connection.hpp"
#include "types/trade.hpp"

namespace kestrune::adapters {

// What one frame gave: trades in frame order, and frames to answer with.
struct ParsedFrame {
  std::vector<types::Trade> trades;
  std::vector<net::WsFrame> replies;
};

// The venue's reading of one data frame on a market (true for spot): it appends the frame's trades and
// replies to `out`, which the session keeps from frame to frame so that no frame needs lists of its own. It
// never fails: a frame it cannot use adds nothing. It is called only from the session's task, so it may keep
// buffers between calls.
using FrameParser = std::move_only_function<void(const net::WsFrame& frame, bool spot, ParsedFrame& out)>;

struct WsPing {
  std::chrono::milliseconds interval{};
  std::string text;  // sent as a text frame
};

struct WsStreamConfig {
  std::string url;                     // wss:// or ws://
  std::vector<std::string> subscribe;  // text frames sent in order after connecting
  std::optional<WsPing> ping;          // none: no ping is ever sent
  std::chrono::seconds idle{60};       // the frame time limit and the data-idle allowance
  std::chrono::milliseconds connect_timeout{15000};
};

// A busy venue sends its trades one frame at a time, which read as they come would wake a thread each: a
// session reads its socket at most once this often (net/read_pace.hpp), and a read brings all that came
// meanwhile. Far inside the hub's "flow" period: at 25 k trades/s, 10 ms spent 9.2 µs of CPU a trade against
// 10.1 µs at 5 ms, with the same latency to "flow".
inline constexpr std::chrono::microseconds default_stream_read_pace = std::chrono::milliseconds(10);
// The pace of the sessions started from now on, for the whole process; zero reads whenever a frame is
// wanted, for tests that hold the clock still while frames come.
void set_stream_read_pace(std::chrono::microseconds pace);

// Runs one session on the awaiting task's executor. Every send to `sink` waits for room, so a full ingest
// pauses reading. Completes with no error when the ingest closed.
boost::asio::awaitable<StreamResult> run_ws_session(WsStreamConfig config, bool spot, StreamSink sink,
                                                    FrameParser parser);

}  // namespace kestrune::adapters
