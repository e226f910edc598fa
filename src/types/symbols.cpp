/*
 * Turns hub market names into base and quote, venue spellings and spot pairs by text work alone,
 * without shared state. The OKX, Gate, MEXC and KuCoin names go through split_base_quote, so a
 * change to its suffix list reaches all of them, while spot_symbol_for_perp strips only USDT and
 * does its own cutting.
 */
#include "types/symbols.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace kestrune::types {
namespace {

// BUSD must stand before USD, or ETHBUSD would split into ETHB and USD.
constexpr std::array<std::string_view, 4> quote_suffixes{"USDT", "USDC", "BUSD", "USD"};
constexpr std::string_view usdt = "USDT";
constexpr std::string_view nasdaq_index = "US100USDT";

struct MultiplierPrefix {
  std::string_view prefix;
  double multiplier;
};
// 1000000 must stand before 1000, which it also starts with: 1000000MOGUSDT would otherwise give
// the multiplier 1000 and the base 000MOG.
constexpr std::array<MultiplierPrefix, 3> multiplier_prefixes{{
    {"1000000", 1000000.0},
    {"1000", 1000.0},
    {"1M", 1000000.0},
}};

std::string underscore_usdt(std::string_view base) {
  return fmt::format("{}_USDT", base);
}

}  // namespace

bool is_plain_symbol(std::string_view text) {
  return !text.empty() && text.size() <= max_symbol_chars && std::ranges::all_of(text, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

BaseQuote split_base_quote(std::string_view symbol) {
  for (const auto suffix : quote_suffixes) {
    // The strict size test keeps the base from being empty: "USDT" alone falls through and becomes
    // base USDT with quote USDT.
    if (symbol.size() > suffix.size() && symbol.ends_with(suffix)) {
      return {std::string(symbol.substr(0, symbol.size() - suffix.size())), std::string(suffix)};
    }
  }
  return {std::string(symbol), std::string(usdt)};
}

std::string join_base_quote(std::string_view symbol, char separator) {
  auto [base, quote] = split_base_quote(symbol);
  base += separator;
  base += quote;
  return base;
}

std::string okx_inst_id(std::string_view symbol, bool spot) {
  const auto joined = join_base_quote(symbol, '-');
  return spot ? joined : joined + "-SWAP";
}

std::string gate_native_symbol(std::string_view symbol) {
  if (symbol == nasdaq_index) {
    return underscore_usdt("NAS100");
  }
  return join_base_quote(symbol, '_');
}

std::string mexc_native_symbol(std::string_view symbol) {
  if (symbol == "XAGUSDT") {
    return underscore_usdt("SILVER");
  }
  if (symbol == nasdaq_index) {
    return underscore_usdt("NAS100");
  }
  return join_base_quote(symbol, '_');
}

std::string kucoin_futures_symbol(std::string_view symbol) {
  auto [base, quote] = split_base_quote(symbol);
  // Tested on the split base, so the renaming holds for each quote: BTCUSDC becomes XBTUSDCM.
  if (base == "BTC") {
    base = "XBT";
  }
  return base + quote + "M";
}

SpotPair spot_symbol_for_perp(std::string_view perp) {
  std::string_view rest = perp;
  if (rest.ends_with(usdt)) {
    rest.remove_suffix(usdt.size());
  }
  double multiplier = 1.0;
  for (const auto& [prefix, prefix_multiplier] : multiplier_prefixes) {
    if (rest.starts_with(prefix)) {
      rest.remove_prefix(prefix.size());
      multiplier = prefix_multiplier;
      break;
    }
  }
  return {std::string(perp), fmt::format("{}USDT", rest), std::string(rest), multiplier};
}

}  // namespace kestrune::types
