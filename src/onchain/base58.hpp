// Base58 in the Bitcoin alphabet, the text form of Solana addresses and signatures.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kestrune::onchain {

// The bytes the text spells, each leading '1' a zero byte; none when a character is outside the alphabet.
std::optional<std::vector<std::uint8_t>> decode_base58(std::string_view text);

}  // namespace kestrune::onchain
