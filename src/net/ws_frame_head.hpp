// The head of a WebSocket frame as it comes off the wire: how long it is and what kind of frame it starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kestrune::net {

// What the first bytes of a frame say, once they are all there.
struct WsFrameHead {
  std::size_t head_bytes = 0;
  std::uint64_t payload_bytes = 0;
  bool data = false;  // text, binary or continuation (not ping, pong or close)
  bool fin = false;
};

// Null while `bytes` holds only part of the head.
std::optional<WsFrameHead> read_ws_frame_head(const unsigned char* bytes, std::size_t size);

}  // namespace kestrune::net
