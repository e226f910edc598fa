// The two readers under every WebSocket stream, on their own: the frame head as it comes off the wire, and the
// inflate step of compressed payloads. The first byte picks which (and, above, gzip or raw deflate and the output
// cap). A head needs all its bytes and reads the same from any longer buffer; an inflate stays within its cap and
// gives the same bytes under a larger one.
#include <array>

#include "fuzz/fuzz_input.hpp"
#include "net/inflate.hpp"
#include "net/ws_frame_head.hpp"

namespace {

void read_head(std::string_view bytes) {
  using namespace kestrune;
  const auto* raw = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto head = net::read_ws_frame_head(raw, bytes.size());
  if (!head) {
    return;
  }
  fuzz::check(head->head_bytes >= 2 && head->head_bytes <= 14 && head->head_bytes <= bytes.size());
  fuzz::check(!net::read_ws_frame_head(raw, head->head_bytes - 1));
  const auto exact = net::read_ws_frame_head(raw, head->head_bytes);
  fuzz::check(exact && exact->head_bytes == head->head_bytes && exact->payload_bytes == head->payload_bytes &&
              exact->data == head->data && exact->fin == head->fin);
}

void inflate(std::string_view compressed, std::uint8_t flags) {
  using namespace kestrune;
  constexpr std::array caps{std::size_t{0}, std::size_t{1}, std::size_t{64}, std::size_t{4096}, std::size_t{65536},
                            std::size_t{65537}, std::size_t{1} << 20, net::max_inflated_bytes};
  const auto compression = (flags & 1) != 0 ? net::Compression::raw_deflate : net::Compression::gzip;
  const auto cap = caps[(flags >> 1) % caps.size()];
  const auto out = net::inflate_payload(compressed, compression, cap);
  if (!out) {
    fuzz::check(!out.error().empty());
    return;
  }
  fuzz::check(out->size() <= cap);
  if (cap < net::max_inflated_bytes) {
    const auto wider = net::inflate_payload(compressed, compression, net::max_inflated_bytes);
    fuzz::check(wider && *wider == *out);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto choice = kestrune::fuzz::choose(std::string_view(reinterpret_cast<const char*>(data), size), 2);
  if (choice.index == 0) {
    read_head(choice.rest);
  } else {
    inflate(choice.rest, choice.flags);
  }
  return 0;
}
