// CoinGecko as the fakes serve it: a search finds the coin of each fake symbol's base asset, the markets of a
// coin id give its market data, the coin list names BTC's token contract on Ethereum, and the first markets
// page without ids ranks every fake coin by market cap (with the tool coins, Move Protocol too, whose details
// name its web site).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "venue_fake.hpp"

namespace kestrune::e2e {

inline constexpr std::string_view coingecko_host = "api.coingecko.com";

struct CoingeckoAnswer {
  int status = 200;
  std::string body;
};

// The answer to a CoinGecko ask; none for a path the fake does not know.
std::optional<CoingeckoAnswer> coingecko_rest(const RestAsk& ask);

}  // namespace kestrune::e2e
