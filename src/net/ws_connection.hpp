// One open WebSocket, client or server side, with every frame kind as a value. A reader reads ahead into a
// small inbox and stops reading when the inbox is full, so a receiver that stops pulling holds the peer back
// through TCP instead of growing memory. All writes go through one capped outbox with a single writer.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "types/shared_text.hpp"

namespace kestrune::net {

enum class WsFrameKind { text, binary, ping, pong, close };

struct WsFrame {
  WsFrameKind kind = WsFrameKind::text;
  std::string payload;           // the close reason for close frames
  std::uint16_t close_code = 0;  // close frames only
  // Text frames only: bytes after the payload, written out from where they lie; the frame holds them until written.
  types::SharedText slices;

  static WsFrame text(std::string payload) { return {WsFrameKind::text, std::move(payload)}; }
  static WsFrame text_slices(types::SharedText slices) { return {WsFrameKind::text, {}, 0, std::move(slices)}; }
  static WsFrame binary(std::string payload) { return {WsFrameKind::binary, std::move(payload)}; }
  static WsFrame ping(std::string payload) { return {WsFrameKind::ping, std::move(payload)}; }
  static WsFrame pong(std::string payload) { return {WsFrameKind::pong, std::move(payload)}; }
  static WsFrame close(std::uint16_t code, std::string reason) { return {WsFrameKind::close, std::move(reason), code}; }

  std::size_t size() const { return payload.size() + slices.size(); }

  bool operator==(const WsFrame&) const = default;
};

struct WsLimits {
  // A bigger message is read to its end and dropped; the connection stays up (unless end_on_oversize).
  std::size_t max_message_bytes = 16 * 1024 * 1024;
  // A bigger message ends the connection instead: the receiver gets an error and the socket closes.
  bool end_on_oversize = false;
  // Frames read ahead of the receiver; when full, reading pauses.
  std::size_t inbox_frames = 64;
  // Bytes queued but not yet written; a push past it closes the connection as too slow.
  std::size_t outbox_bytes = 8 * 1024 * 1024;
  // Zero: the socket is read whenever a frame is wanted. Otherwise at most once a slot of this length (see
  // read_pace.hpp), for busy streams whose frames would each cost a wake; a frame waits at most this long.
  std::chrono::microseconds read_pace{0};
};

inline constexpr std::uint16_t ws_close_policy = 1008;
// A received data payload has at least this much room past its end, so a parser that reads in blocks past
// the last byte (simdjson) can read it where it lies instead of copying it.
inline constexpr std::size_t ws_payload_room_bytes = 64;
inline constexpr std::string_view ws_slow_reason = "client too slow";

// nullopt: the peer ended the stream without a close frame (and after a close frame was delivered).
using WsReceived = std::expected<std::optional<WsFrame>, std::string>;

class WsConnection {
public:
  WsConnection(WsConnection&&) noexcept;
  WsConnection& operator=(WsConnection&&) noexcept;
  // Drops the connection at once (no close handshake); send a close frame first for a clean end.
  ~WsConnection();

  // The next frame. Pings are answered with a pong of the same payload before they are delivered here.
  // Cancelling the await loses no frame. One receiver at a time.
  boost::asio::awaitable<WsReceived> receive();

  // Writes the frame and waits until it is handed to the socket.
  boost::asio::awaitable<std::expected<void, std::string>> send(WsFrame frame);

  // Queues the frame without waiting, from any thread. False when the connection has ended or the outbox
  // would pass its cap, in which case the connection is closed with ws_close_policy and ws_slow_reason.
  bool push(WsFrame frame);

  // Hands a spent payload's memory back for a later frame to be read into, so a steady stream reads without
  // allocating. From any thread.
  void recycle(std::string payload);

  // Takes a frame already read ahead into `frame`, without suspending; false when none is waiting (or the
  // stream's end is, which receive() then tells). The hot path of a stream's reader: nothing is built per
  // frame but the frame.
  bool try_receive(WsFrame& frame);

  // True when a frame (or the stream's end) is already waiting for receive().
  bool has_frame() const;

  // Messages dropped for passing max_message_bytes.
  std::uint64_t oversize_dropped() const;

  struct Impl;
  explicit WsConnection(std::shared_ptr<Impl> impl);

private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace kestrune::net
