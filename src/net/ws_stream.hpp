// The reading of one long-lived WebSocket stream, shared by every live feed of the program. This task takes
// each frame straight from the connection; one watcher beside it keeps the idle limit and wakes the owner's
// timed rules (pings, housekeeping, data checks), so no timer is set up or cancelled per frame. Time the
// owner spends on a frame (waiting for room downstream, reloading a snapshot) is not the peer's silence:
// the watcher holds still meanwhile.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "net/runtime/clock.hpp"
#include "net/ws_connection.hpp"

namespace kestrune::net {

// How the reading ended: an error text, or none when the owner ended it (its consumer went away).
using WsStreamEnd = std::expected<void, std::string>;
// A handler's answer: none goes on, a value ends the reading with it.
using WsStreamStep = std::optional<WsStreamEnd>;
// A wake's answer: the latest moment of the next wake, or the end.
using WsWake = std::variant<SteadyTime, WsStreamEnd>;

inline constexpr std::string_view ws_stream_closed_text = "ws closed";
inline constexpr std::string_view ws_close_frame_text = "ws close frame";
// An idle limit that never passes, for a stream that leaves silence to its own rules.
inline constexpr Duration ws_no_idle_limit = Duration::max() / 4;

struct WsStreamRules {
  Duration idle;          // this long without any frame ends the reading with idle_text
  std::string idle_text;
};

// What the reader knows of a frame it hands on.
struct WsFrameTaken {
  bool more = false;  // the next frame has already arrived
  SteadyTime at;      // when it was taken, to within the burst it came in (the clock is not read per frame)
};

struct WsStreamHandlers {
  // Each text or binary frame in order. The frame's payload goes back to the connection after the call, so
  // nothing may keep a view of it.
  std::move_only_function<boost::asio::awaitable<WsStreamStep>(const WsFrame& frame, WsFrameTaken taken)> on_frame;
  // On the watcher, once at the start and at every wake after, with the time. Empty: only the idle limit.
  std::move_only_function<boost::asio::awaitable<WsWake>(SteadyTime now)> on_wake;
};

// Reads until a handler, the idle limit or the stream ends it: "ws closed" at the end of the stream, "ws close
// frame" on a close frame, the connection's text on a read error. Both halves run on the awaiting task's
// strand, so the handlers may share its state without a lock.
boost::asio::awaitable<WsStreamEnd> read_ws_stream(WsConnection& connection, WsStreamRules rules,
                                                   WsStreamHandlers handlers);

}  // namespace kestrune::net
