// ASCII helpers for protocol text (header names), where locale rules must not apply.
#pragma once

#include <string>
#include <string_view>

namespace kestrune::net {

inline std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

}  // namespace kestrune::net
