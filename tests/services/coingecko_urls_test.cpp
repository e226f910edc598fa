// The addresses CoinGecko is asked at: the API root given, the fixed query members in their order and every
// typed value percent-encoded, so that a coin id or a search text can add no member of its own.
#include "services/coingecko/coingecko_urls.hpp"

#include <gtest/gtest.h>

namespace kestrune::services::coingecko {
namespace {

constexpr std::string_view root = "http://127.0.0.1:9/api/v3";

struct UrlCase {
  std::string_view name;
  std::string url;
  std::string_view expected;
};

TEST(CoinGeckoUrls, EachEndpointForItsQueryValues) {
  const UrlCase cases[] = {
      {"the_live_root", coin_list_url(api_root()), "https://api.coingecko.com/api/v3/coins/list?include_platform=true"},
      {"a_market_page", markets_page_url(root, 250, 3),
       "http://127.0.0.1:9/api/v3/coins/markets?vs_currency=usd&order=market_cap_desc&per_page=250&page=3"},
      {"one_coin_market", coin_market_url(root, "bitcoin"),
       "http://127.0.0.1:9/api/v3/coins/markets?vs_currency=usd&ids=bitcoin"},
      {"an_id_with_a_member_of_its_own", coin_market_url(root, "x&ids=y"),
       "http://127.0.0.1:9/api/v3/coins/markets?vs_currency=usd&ids=x%26ids%3Dy"},
      {"a_search_text", search_url(root, "1000 PEPE/?"), "http://127.0.0.1:9/api/v3/search?query=1000%20PEPE%2F%3F"},
      {"a_details_path", coin_details_url(root, "../bitcoin"),
       "http://127.0.0.1:9/api/v3/coins/..%2Fbitcoin?localization=false&tickers=false&market_data=false"
       "&community_data=false&developer_data=false&sparkline=false"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(test.url, test.expected) << test.name;
  }
}

}  // namespace
}  // namespace kestrune::services::coingecko
