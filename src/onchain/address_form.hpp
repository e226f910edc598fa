// The shapes the watcher takes for addresses from outside (user labels, CoinGecko contracts): no check of the
// digits, only enough to keep other text out of the maps keyed by address.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "net/ascii.hpp"

namespace kestrune::onchain {

// "0x" and 40 more bytes.
inline bool is_evm_address_form(std::string_view text) { return text.size() == 42 && text.starts_with("0x"); }

// 32 to 44 ASCII letters and digits, as base58 addresses are written.
inline bool is_solana_address_form(std::string_view text) {
  constexpr std::size_t shortest = 32;
  constexpr std::size_t longest = 44;
  return text.size() >= shortest && text.size() <= longest && std::ranges::all_of(text, net::is_ascii_alnum);
}

}  // namespace kestrune::onchain
