/*
 * Classifies an address by its bytes: the text is parsed as IPv4, then as IPv6, and IPv4 mapped
 * into IPv6 goes through the same range test as plain IPv4.
 */
#include "net/peer_address.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include <arpa/inet.h>

namespace kestrune::net {
namespace {

// The masks keep a prefix of the second byte: 172.16 to 172.31 match (31 & 0xf0 is 16, 32 & 0xf0
// is 32), as do 100.64 to 100.127.
bool private_v4(const std::array<std::uint8_t, 4>& a) {
  return a[0] == 0 || a[0] == 10 || a[0] == 127 || (a[0] == 169 && a[1] == 254) ||
         (a[0] == 172 && (a[1] & 0xf0) == 16) || (a[0] == 192 && a[1] == 168) || (a[0] == 100 && (a[1] & 0xc0) == 64);
}

}  // namespace

bool is_private_peer(std::string_view ip) {
  const std::string text(ip);
  std::array<std::uint8_t, 4> v4{};
  if (inet_pton(AF_INET, text.c_str(), v4.data()) == 1) {
    return private_v4(v4);
  }
  std::array<std::uint8_t, 16> v6{};
  if (inet_pton(AF_INET6, text.c_str(), v6.data()) != 1) {
    return true;
  }
  const bool leading_zero = std::all_of(v6.begin(), v6.begin() + 10, [](std::uint8_t b) { return b == 0; });
  if (leading_zero && v6[10] == 0xff && v6[11] == 0xff) {
    return private_v4({v6[12], v6[13], v6[14], v6[15]});
  }
  const bool all_zero_head = std::all_of(v6.begin(), v6.begin() + 15, [](std::uint8_t b) { return b == 0; });
  if (all_zero_head && (v6[15] == 0 || v6[15] == 1)) {
    return true;  // :: and ::1
  }
  // fc00::/7 covers a first byte of fc or fd; fe80::/10 covers fe80 to febf.
  return (v6[0] & 0xfe) == 0xfc || (v6[0] == 0xfe && (v6[1] & 0xc0) == 0x80);
}

}  // namespace kestrune::net
