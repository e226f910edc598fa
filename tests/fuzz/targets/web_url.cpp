// A web address as a link gives it: parts by 0xff are the base page's address and the link. What reads must
// serialise to an address that reads again to itself; a web scheme's host is lower-case ASCII, while another
// scheme's host is opaque and kept as written.
#include "fuzz/fuzz_input.hpp"
#include "net/web_url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrune;
  const auto messages = fuzz::split_messages(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto part = [&](std::size_t index) { return index < messages.size() ? messages[index] : std::string_view(); };
  const auto check = [](const net::WebUrl& url) {
    // A byte the host may hold but an address may not is percent-encoded, in upper-case hex.
    const std::string_view host = net::is_web_scheme(url.scheme) ? std::string_view(url.host) : std::string_view();
    for (std::size_t at = 0; at < host.size(); ++at) {
      const char c = host[at];
      if (c == '%') {
        at += 2;
      } else if (static_cast<unsigned char>(c) >= 0x80 || (c >= 'A' && c <= 'Z')) {
        __builtin_trap();
      }
    }
    (void)net::url_origin(url);
    (void)net::without_fragment(url);
  };
  const auto base = net::parse_web_url(part(0));
  if (!base) {
    return 0;
  }
  check(*base);
  if (const auto again = net::parse_web_url(base->href); !again || again->href != base->href) {
    __builtin_trap();
  }
  if (const auto link = net::parse_web_url(part(1), *base)) {
    check(*link);
  }
  return 0;
}
