/*
 * Appends the page number to a fixed query for 250 coins a page, priced in USD, by descending
 * market cap.
 */
#include "commands/market_urls.hpp"

#include "adapters/rest_url.hpp"

namespace kestrune::commands {

using adapters::RestUrl;
using net::Endpoint;

std::string coingecko_markets_url(int page) {
  return RestUrl(Endpoint::coingecko_rest, "/api/v3/coins/markets")
      .members("vs_currency=usd&order=market_cap_desc&per_page=250")
      .number("page", page)
      .str();
}

}  // namespace kestrune::commands
