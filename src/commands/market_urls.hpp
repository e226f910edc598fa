// The CoinGecko address of the market-cap list: the host from the endpoint table, every text value of a query
// percent-encoded.
#pragma once

#include <string>

namespace kestrune::commands {

std::string coingecko_markets_url(int page);

}  // namespace kestrune::commands
