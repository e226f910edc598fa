// The match of a coin ticker to a USDT perpetual and its price per coin. The index groups the price map's
// contracts by coin once per reply, so each event's lookup is one hash probe instead of a walk of the map.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "types/tradfi.hpp"

namespace kestrune::unlocks {

// Contract symbol to last price.
using PriceMap = std::unordered_map<std::string, double>;

struct ContractMatch {
  std::string symbol;
  double price = 0;  // per coin: the contract price over its quantity multiplier
  bool operator==(const ContractMatch&) const = default;
};

class PriceIndex {
public:
  explicit PriceIndex(const PriceMap& prices);

  // The first contract of the coin (case-sensitive) whose price per coin is within 0.6 to 1.67 times the
  // reference; any contract when the reference is 0 or below, none when it is not a number.
  std::optional<ContractMatch> find(std::string_view coin, double reference) const;

private:
  std::unordered_map<std::string, std::vector<ContractMatch>, types::TextHash, std::equal_to<>> by_coin_;
};

std::optional<ContractMatch> find_futures_price(std::string_view coin, double reference, const PriceIndex& index);

}  // namespace kestrune::unlocks
