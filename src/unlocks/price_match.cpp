/*
 * Groups USDT contracts under their bare coin ticker with prices per coin, then picks one by
 * comparing it with a reference price. The comparison turns down a contract that shares the ticker
 * but trades at a very different price. The index copies what it needs, so the price map may go
 * once it is built.
 */
#include "unlocks/price_match.hpp"

#include <cmath>

#include "types/contract_prefix.hpp"

namespace kestrune::unlocks {
namespace {

constexpr std::string_view quote = "USDT";
// 1.67 is close to 1 / 0.6, so the range allows about the same factor either way.
constexpr double lowest_ratio = 0.6;
constexpr double highest_ratio = 1.67;

}  // namespace

PriceIndex::PriceIndex(const PriceMap& prices) {
  for (const auto& [symbol, price] : prices) {
    const std::string_view name(symbol);
    if (!name.ends_with(quote)) {
      continue;
    }
    auto coin = types::strip_multiplier_prefix(name.substr(0, name.size() - quote.size()));
    // With a multiplier of 1000, a contract at 0.02 is stored as 0.00002 per coin.
    by_coin_[std::move(coin.ticker)].push_back({symbol, price / coin.multiplier});
  }
}

std::optional<ContractMatch> PriceIndex::find(std::string_view coin, double reference) const {
  const auto found = by_coin_.find(coin);
  if (found == by_coin_.end() || std::isnan(reference)) {
    return std::nullopt;
  }
  for (const auto& candidate : found->second) {
    if (reference <= 0) {
      return candidate;
    }
    const double ratio = candidate.price / reference;
    // A reference of 2 accepts prices from 1.2 to 3.34.
    if (candidate.price > 0 && ratio >= lowest_ratio && ratio <= highest_ratio) {
      return candidate;
    }
  }
  return std::nullopt;
}

std::optional<ContractMatch> find_futures_price(std::string_view coin, double reference, const PriceIndex& index) {
  return index.find(coin, reference);
}

}  // namespace kestrune::unlocks
