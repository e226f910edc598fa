// The USDT perpetuals a news item is about: the coin map from the listed contracts, and the search of the
// source's hints and then of "$TICKER" and "(TICKER)" in the text.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrune::feeds {
class MarketFeed;
}

namespace kestrune::news {

// Base ticker (BTC, PEPE) to contract (BTCUSDT, 1000PEPEUSDT).
using CoinMap = std::unordered_map<std::string, std::string>;

// Each contract ending in USDT under its base; under the base without a quantity prefix too, unless that key
// is taken, so an exact base always wins.
CoinMap coin_map_of(std::span<const std::string> symbols);
// The coin map of the market board's contracts, read once under its lock.
CoinMap build_coin_map(feeds::MarketFeed& market);

// Appends the contract of the candidate (trimmed, trailing "USDT"s removed, matched case-sensitively) unless
// it is absent or listed already.
void match_coin_candidate(const CoinMap& coins, std::vector<std::string>& list, std::string_view candidate);

// The hints in order, then the text's candidates in order of their place.
std::vector<std::string> extract_news_coins(std::string_view text, std::span<const std::string> hints,
                                            const CoinMap& coins);

}  // namespace kestrune::news
