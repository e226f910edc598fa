#include "hub/symbol_name.hpp"

#include "types/symbols.hpp"
#include "types/unicode_case.hpp"

namespace kestrune::hub {

bool is_hub_symbol(std::string_view text) { return types::is_plain_symbol(text); }

std::expected<std::string, std::string> hub_symbol_from(std::string_view text) {
  // Bytes that are not UTF-8 become U+FFFD, which no check lets through.
  auto upper = types::unicode_upper(text);
  if (!is_hub_symbol(upper)) {
    return std::unexpected(std::string(invalid_symbol_text));
  }
  return upper;
}

}  // namespace kestrune::hub
