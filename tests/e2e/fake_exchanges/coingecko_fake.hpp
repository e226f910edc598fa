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

// With the trainer's mode on, CoinGecko as the trainer sees it (trainer_path.hpp): the first markets page ranks
// the majors, a search finds each coin by its symbol, and a coin id's markets row and year of daily prices and caps
// follow the path; anything else is 404. None when the mode is off.
std::optional<CoingeckoAnswer> coingecko_trainer_rest(const RestAsk& ask);

}  // namespace kestrune::e2e
