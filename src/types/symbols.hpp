// The hub names every market BASEQUOTE (BTCUSDT); these map that name to quote splits, venue names and spot pairs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrune::types {

// The longest market name taken.
inline constexpr std::size_t max_symbol_chars = 32;

// 1 to 32 characters, each a capital letter A-Z or a digit (BTCUSDT, 1000PEPEUSDT): the names the program
// takes from outside and puts into request URLs.
bool is_plain_symbol(std::string_view text);

struct BaseQuote {
  std::string base;
  std::string quote;
  bool operator==(const BaseQuote&) const = default;
};

// Ends in USDT, USDC, BUSD or USD (tried in that order, case-sensitive) with at least one character left:
// that suffix is the quote. Otherwise the whole symbol is the base and the quote is USDT.
BaseQuote split_base_quote(std::string_view symbol);

// Base, separator, quote: BTCUSDT with '_' gives BTC_USDT.
std::string join_base_quote(std::string_view symbol, char separator);

// BTC-USDT on spot, BTC-USDT-SWAP on the perpetual market.
std::string okx_inst_id(std::string_view symbol, bool spot);

// Gate pair and contract: US100USDT is NAS100_USDT, the rest BASE_QUOTE.
std::string gate_native_symbol(std::string_view symbol);

// MEXC contract: XAGUSDT is SILVER_USDT, US100USDT is NAS100_USDT, the rest BASE_QUOTE.
std::string mexc_native_symbol(std::string_view symbol);

// KuCoin futures contract: base (BTC itself as XBT), quote, then M: BTCUSDT gives XBTUSDTM.
std::string kucoin_futures_symbol(std::string_view symbol);

struct SpotPair {
  std::string perp;         // the symbol passed in
  std::string spot;         // base + "USDT"
  std::string base;         // without quote and without a multiplier prefix
  double multiplier = 1.0;  // base units per perpetual contract unit: 1, 1000 or 1000000
  bool operator==(const SpotPair&) const = default;
};

// 1000PEPEUSDT -> PEPE, PEPEUSDT, 1000; prefixes 1000000, 1000 and 1M are tested in that order, case-sensitive.
SpotPair spot_symbol_for_perp(std::string_view perp);

}  // namespace kestrune::types
