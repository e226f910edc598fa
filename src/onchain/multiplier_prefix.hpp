// Exchanges list some cheap coins as contracts on a bundle of 1,000 to 1,000,000 coins, marked by a prefix on the
// base name (1000PEPE, 1MBABYDOGE); this turns such a base into the coin's ticker and the bundle size.
#pragma once

#include <string>
#include <string_view>

namespace kestrune::onchain {

struct PrefixedTicker {
  std::string ticker;
  double multiplier = 1;
  bool operator==(const PrefixedTicker&) const = default;
};

// A prefix counts only when an ASCII letter follows it; any other base comes back unchanged with 1.
PrefixedTicker strip_multiplier_prefix(std::string_view base);

}  // namespace kestrune::onchain
