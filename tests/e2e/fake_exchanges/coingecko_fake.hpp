// CoinGecko as the fakes serve it: a search finds the coin of each fake symbol's base asset, and the markets of
// a coin id give its market data; markets pages without ids (the market caps) stay empty.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "venue_fake.hpp"

namespace kestrune::e2e {

inline constexpr std::string_view coingecko_host = "api.coingecko.com";

// The body of a CoinGecko ask; none for a path the fake does not know.
std::optional<std::string> coingecko_rest(const RestAsk& ask);

}  // namespace kestrune::e2e
