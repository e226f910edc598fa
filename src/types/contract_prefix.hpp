// The quantity prefix of a contract's base name: 1000PEPE is a contract on 1,000 PEPE, so its price per coin is
// the contract price divided by the multiplier.
#pragma once

#include <string>
#include <string_view>

namespace kestrune::types {

struct CoinOfContract {
  std::string ticker;
  double multiplier = 1.0;
  bool operator==(const CoinOfContract&) const = default;
};

// Prefixes 1000000, 1M, 10000 and 1000, tried in that order, each only when an ASCII letter follows it; the
// base name unchanged with 1.0 otherwise. Case-sensitive, nothing trimmed.
CoinOfContract strip_multiplier_prefix(std::string_view base);

}  // namespace kestrune::types
