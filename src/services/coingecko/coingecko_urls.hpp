// The addresses of CoinGecko's public API that the program asks. Each takes the API root so that a client bound
// to another root (a test's server) builds the same paths; every text value is percent-encoded.
#pragma once

#include <string>
#include <string_view>

namespace kestrune::services::coingecko {

// The endpoint table's CoinGecko host with the API's version path: "https://api.coingecko.com/api/v3".
std::string api_root();

// Every coin with its token contracts per platform.
std::string coin_list_url(std::string_view root);
// One page of the coins by descending market cap, priced in dollars.
std::string markets_page_url(std::string_view root, int per_page, int page);
// The market row of one coin id, priced in dollars.
std::string coin_market_url(std::string_view root, std::string_view id);
// The coins whose name or symbol match a typed text.
std::string search_url(std::string_view root, std::string_view query);
// One coin's description and links, without the tickers, market, community and developer parts.
std::string coin_details_url(std::string_view root, std::string_view id);

}  // namespace kestrune::services::coingecko
