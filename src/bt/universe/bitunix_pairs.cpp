/*
 * Turns Bitunix's parsed pair list into coins in one pass: an element goes through a chain of
 * checks and the first failed one skips it, so a malformed element costs only itself, while a
 * malformed envelope fails the call. Launch times are read apart from those checks and reject no
 * coin; an unreadable one becomes 0. The stablecoin test also serves the code that picks Binance's
 * small caps.
 */
#include "bt/universe/bitunix_pairs.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string_view>

#include <boost/json/object.hpp>

#include "types/json_read.hpp"
#include "types/symbols.hpp"

namespace kestrune::bt {
namespace {

constexpr std::array<std::string_view, 9> stablecoin_bases{"USDC", "USDT", "TUSD", "BUSD", "USDP",
                                                           "AEUR", "DAI",  "EUR",  "FDUSD"};

bool pair_text_is(const boost::json::object& pair, std::string_view key, std::string_view want) {
  const auto* member = pair.if_contains(key);
  return member != nullptr && member->is_string() && member->get_string() == want;
}

// from_chars takes a leading minus but no plus.
std::int64_t launch_text_ms(std::string_view text) {
  // Only one sign may be dropped: "+5" gives 5, while "+-5" would reach from_chars as "-5" and
  // parse, so it is refused here.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) {
      return 0;
    }
  }
  std::int64_t ms = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
  // The whole text must be used up: "12ms" stops at the m and gives 0, as do an empty text and a
  // number past 64 bits.
  return error == std::errc{} && end == text.data() + text.size() ? ms : 0;
}

}  // namespace

bool is_stablecoin_base(std::string_view base) { return std::ranges::find(stablecoin_bases, base) != stablecoin_bases.end(); }

std::int64_t bitunix_launch_ms(const boost::json::value* launch_time) {
  if (launch_time == nullptr) {
    return 0;
  }
  if (launch_time->is_string()) {
    return launch_text_ms(launch_time->get_string());
  }
  const auto ms = types::read_i64(*launch_time);
  return ms ? *ms : 0;
}

std::expected<std::vector<Coin>, std::string> bitunix_only_coins(const boost::json::value& answer,
                                                                 const std::unordered_set<std::string>& binance_symbols) {
  const auto* envelope = answer.if_object();
  const auto* data = envelope != nullptr ? envelope->if_contains("data") : nullptr;
  if (data == nullptr || !data->is_array()) {
    return std::unexpected(std::string("bad trading_pairs"));
  }
  std::vector<Coin> coins;
  for (const auto& element : data->get_array()) {
    const auto* pair = element.if_object();
    if (pair == nullptr || !pair_text_is(*pair, "quote", "USDT") || !pair_text_is(*pair, "symbolStatus", "OPEN")) {
      continue;
    }
    const auto* symbol = pair->if_contains("symbol");
    const auto* base = pair->if_contains("base");
    if (symbol == nullptr || base == nullptr || !symbol->is_string() || !base->is_string()) {
      continue;
    }
    std::string symbol_text(symbol->get_string());
    if (!types::is_plain_symbol(symbol_text) || binance_symbols.contains(symbol_text) ||
        is_stablecoin_base(base->get_string())) {
      continue;
    }
    // symbol_text is moved out only here, after the checks that read it; the base is copied, since
    // the answer is const.
    coins.push_back({.ticker = std::string(base->get_string()),
                     .symbol = std::move(symbol_text),
                     .source = std::string(coin_source_bitunix),
                     .onboard_ms = bitunix_launch_ms(pair->if_contains("launchTime"))});
  }
  return coins;
}

}  // namespace kestrune::bt
