/*
 * Narrows the coin list to what a recorder cycle records, and looks up CoinGecko data for those
 * coins in the database. The selection joins each coin to its futures ticker by symbol, filters on
 * volume, sorts, and only then cuts to the limit. Chosen symbols are turned into base coins, and a
 * base leads through two cache rows to its market data: first base to id, then id to market row.
 */
#include "bt/recorder/coin_choice.hpp"

#include <algorithm>
#include <charconv>

#include "bt/coingecko/coingecko_lookups.hpp"
#include "bt/db/settings.hpp"
#include "types/checked_math.hpp"
#include "types/clock.hpp"
#include "types/symbols.hpp"

namespace kestrune::bt {
namespace {

// The whole text as a decimal number.
std::optional<double> decimal_text(const boost::json::value* value) {
  // A JSON number is turned down too: the volume counts only when it arrives as text.
  if (value == nullptr || !value->is_string()) {
    return std::nullopt;
  }
  const auto text = value->get_string();
  double out = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  // from_chars stops at the first character it can't use, so "12.5x" would pass as 12.5 without
  // the check on the end pointer. Empty text fails with an error code.
  if (error != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return out;
}

}  // namespace

std::vector<EligibleCoin> select_recorder_coins(std::span<const Coin> coins, const TickerMap& futures_tickers,
                                                double min_volume, std::uint64_t max_coins) {
  std::vector<EligibleCoin> out;
  for (const auto& coin : coins) {
    if (coin.source != coin_source_binance || !types::is_plain_symbol(coin.symbol)) {
      continue;
    }
    const auto ticker = futures_tickers.find(coin.symbol);
    if (ticker == futures_tickers.end()) {
      continue;
    }
    const auto volume = decimal_text(ticker->second.if_contains("quoteVolume"));
    if (volume && *volume >= min_volume) {  // NaN fails
      out.push_back({.symbol = coin.symbol, .quote_volume = *volume});
    }
  }
  // Sorting has to come before the cut, so that the limit drops the smallest volumes: 5, 9 and 7
  // with a limit of 2 leave 9 and 7.
  std::ranges::stable_sort(out, std::ranges::greater{}, &EligibleCoin::quote_volume);
  if (out.size() > max_coins) {
    out.resize(max_coins);
  }
  return out;
}

std::vector<std::string> coin_bases(std::span<const EligibleCoin> chosen) {
  std::vector<std::string> out;
  out.reserve(chosen.size());
  for (const auto& coin : chosen) {
    out.push_back(types::spot_symbol_for_perp(coin.symbol).base);
  }
  return out;
}

std::optional<boost::json::value> cached_cg_market(db::Connection& conn, std::string_view base,
                                                   const types::Clock& wall) {
  const auto id_row = db::cg_cache_get(conn, coingecko_id_cache_key(base));
  // The first test catches a failed read, the second a missing row; both end as "no market row".
  if (!id_row || !*id_row) {
    return std::nullopt;
  }
  const auto* id_object = (*id_row)->value.if_object();
  const auto* id = id_object != nullptr ? id_object->if_contains("id") : nullptr;
  if (id == nullptr || !id->is_string()) {
    return std::nullopt;
  }
  auto market = db::cg_cache_get(conn, coingecko_markets_cache_key(id->get_string()));
  // Only the market row's age counts, the id row may be of any age. A row exactly 129,600,000 ms
  // old still passes, and the saturating subtraction keeps an extreme stored time from
  // overflowing.
  if (!market || !*market || types::sat_sub(wall.now_ms(), (*market)->fetched_ms) > cached_market_max_age_ms) {
    return std::nullopt;
  }
  return std::move((*market)->value);
}

}  // namespace kestrune::bt
