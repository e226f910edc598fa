// Hub symbols: 1 to 32 characters, each a capital letter A-Z or a digit (BTCUSDT, 1000PEPEUSDT).
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace kestrune::hub {

inline constexpr std::string_view invalid_symbol_text = "invalid symbol";

bool is_hub_symbol(std::string_view text);

// The text upper-cased by Unicode case mapping, when the result is a hub symbol; else "invalid symbol".
std::expected<std::string, std::string> hub_symbol_from(std::string_view text);

}  // namespace kestrune::hub
