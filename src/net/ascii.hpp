// ASCII helpers for protocol text (header names), where locale rules must not apply.
#pragma once

#include <string>
#include <string_view>

namespace kestrune::net {

// Branch-free, so the compiler can vectorise it: the lower-casing of whole pages runs at memory speed.
inline char lower_ascii(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return static_cast<char>(byte | (static_cast<unsigned char>(byte - 'A') < 26 ? 0x20 : 0));
}

// True when `text` is `needle` in any ASCII case; `needle` is lower case.
inline bool equals_lower_ascii(std::string_view needle, std::string_view text) {
  if (needle.size() != text.size()) {
    return false;
  }
  for (std::size_t at = 0; at < needle.size(); ++at) {
    if (needle[at] != lower_ascii(text[at])) {
      return false;
    }
  }
  return true;
}

inline std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    c = lower_ascii(c);
  }
  return out;
}

inline std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return out;
}

inline bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The text without the ASCII white space at either end.
inline std::string_view trim_ascii(std::string_view text) {
  constexpr std::string_view blanks = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace kestrune::net
