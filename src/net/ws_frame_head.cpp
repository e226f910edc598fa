#include "net/ws_frame_head.hpp"

namespace kestrune::net {

std::optional<WsFrameHead> read_ws_frame_head(const unsigned char* bytes, std::size_t size) {
  constexpr unsigned char fin_bit = 0x80;
  constexpr unsigned char control_bit = 0x08;
  constexpr unsigned char mask_bit = 0x80;
  constexpr unsigned char length_bits = 0x7f;
  constexpr std::size_t mask_key_bytes = 4;
  if (size < 2) {
    return std::nullopt;
  }
  const unsigned length_code = bytes[1] & length_bits;
  const std::size_t extended = length_code == 126 ? 2 : length_code == 127 ? 8 : 0;
  WsFrameHead head;
  head.head_bytes = 2 + extended + ((bytes[1] & mask_bit) != 0 ? mask_key_bytes : 0);
  if (size < head.head_bytes) {
    return std::nullopt;
  }
  head.payload_bytes = length_code;
  if (extended > 0) {
    head.payload_bytes = 0;
    for (std::size_t index = 0; index < extended; ++index) {
      head.payload_bytes = (head.payload_bytes << 8) | bytes[2 + index];
    }
  }
  head.data = (bytes[0] & control_bit) == 0;
  head.fin = (bytes[0] & fin_bit) != 0;
  return head;
}

}  // namespace kestrune::net
