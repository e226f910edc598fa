/*
 * Percent-encodes text byte by byte, so a multi-byte UTF-8 character becomes several escapes.
 */
#include "control/url_encode.hpp"

namespace kestrune::control {
namespace {

bool stays(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
    return true;
  }
  return std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string url_encode_component(std::string_view text) {
  constexpr std::string_view hex = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size());
  for (const char byte : text) {
    // A plain char may be negative and would then give a wrong index into hex. As unsigned, byte
    // 0xC3 splits into 12 and 3 and becomes %C3.
    const auto c = static_cast<unsigned char>(byte);
    if (stays(c)) {
      encoded.push_back(byte);
    } else {
      encoded.push_back('%');
      encoded.push_back(hex[c >> 4]);
      encoded.push_back(hex[c & 0xF]);
    }
  }
  return encoded;
}

}  // namespace kestrune::control
