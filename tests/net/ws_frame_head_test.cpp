#include "net/ws_frame_head.hpp"

#include <string>

#include <gtest/gtest.h>

namespace kestrune::net {
namespace {

struct HeadCase {
  const char* name;
  std::string bytes;
  std::optional<WsFrameHead> want;
};

std::optional<WsFrameHead> head(std::size_t head_bytes, std::uint64_t payload_bytes, bool data, bool fin) {
  return WsFrameHead{head_bytes, payload_bytes, data, fin};
}

bool same(const std::optional<WsFrameHead>& a, const std::optional<WsFrameHead>& b) {
  if (!a || !b) {
    return a.has_value() == b.has_value();
  }
  return a->head_bytes == b->head_bytes && a->payload_bytes == b->payload_bytes && a->data == b->data &&
         a->fin == b->fin;
}

std::string bytes(std::initializer_list<unsigned> values) {
  std::string out;
  for (const auto value : values) {
    out += static_cast<char>(value);
  }
  return out;
}

TEST(WsFrameHead, LengthAndKindAreReadOnceTheHeadIsWhole) {
  const HeadCase cases[] = {
      {"empty", "", std::nullopt},
      {"one_byte", bytes({0x81}), std::nullopt},
      {"short_text", bytes({0x81, 5}), head(2, 5, true, true)},
      {"empty_final_text", bytes({0x81, 0}), head(2, 0, true, true)},
      {"continuation_not_final", bytes({0x00, 3}), head(2, 3, true, false)},
      {"longest_7_bit", bytes({0x82, 125}), head(2, 125, true, true)},
      // 126 and 127 announce 16- and 64-bit lengths in network order.
      {"16_bit_cut", bytes({0x82, 126, 0x01}), std::nullopt},
      {"16_bit", bytes({0x82, 126, 0x01, 0x00}), head(4, 256, true, true)},
      {"64_bit_cut", bytes({0x82, 127, 0, 0, 0, 0, 0, 1, 0}), std::nullopt},
      {"64_bit", bytes({0x82, 127, 0, 0, 0, 0, 0, 1, 0x11, 0x70}), head(10, 70'000, true, true)},
      // A client's frames carry a 4-byte mask key after the length.
      {"masked_cut", bytes({0x81, 0x85, 1, 2, 3}), std::nullopt},
      {"masked", bytes({0x81, 0x85, 1, 2, 3, 4}), head(6, 5, true, true)},
      {"masked_16_bit", bytes({0x81, 0xfe, 0x01, 0x00, 1, 2, 3, 4}), head(8, 256, true, true)},
      {"ping", bytes({0x89, 4}), head(2, 4, false, true)},
      {"pong", bytes({0x8a, 0}), head(2, 0, false, true)},
      {"close", bytes({0x88, 2}), head(2, 2, false, true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = read_ws_frame_head(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size());
    EXPECT_TRUE(same(got, c.want));
  }
}

}  // namespace
}  // namespace kestrune::net
