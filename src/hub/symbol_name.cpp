#include "hub/symbol_name.hpp"

#include <algorithm>

#include "types/unicode_case.hpp"

namespace kestrune::hub {

bool is_hub_symbol(std::string_view text) {
  return !text.empty() && text.size() <= max_symbol_chars && std::ranges::all_of(text, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

std::expected<std::string, std::string> hub_symbol_from(std::string_view text) {
  // Bytes that are not UTF-8 become U+FFFD, which no check lets through.
  auto upper = types::unicode_upper(text);
  if (!is_hub_symbol(upper)) {
    return std::unexpected(std::string(invalid_symbol_text));
  }
  return upper;
}

}  // namespace kestrune::hub
