#include "hub/symbol_name.hpp"

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace kestrune::hub {

bool is_hub_symbol(std::string_view text) {
  return !text.empty() && text.size() <= max_symbol_chars && std::ranges::all_of(text, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

std::expected<std::string, std::string> hub_symbol_from(std::string_view text) {
  // Bytes that are not UTF-8 become U+FFFD, which no check lets through.
  std::string upper;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
      .toUpper(icu::Locale::getRoot())
      .toUTF8String(upper);
  if (!is_hub_symbol(upper)) {
    return std::unexpected(std::string(invalid_symbol_text));
  }
  return upper;
}

}  // namespace kestrune::hub
