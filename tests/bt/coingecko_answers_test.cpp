#include "bt/coingecko/coingecko_answers.hpp"

#include <string>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "bt/coingecko/non_coingecko_errors.hpp"

namespace kestrune::bt::coingecko_answers_test {
namespace {

// The symbols a search answer may hold beside the one asked for: case variants, near misses, wrong kinds.
TEST(CoinsMatchingSymbol, KeepsEveryCoinWhoseSymbolMatchesIgnoringAsciiCaseInOrder) {
  const auto coins = boost::json::parse(R"([
      {"id":"w","symbol":"WBTC"}, {"id":"a","symbol":"btc"}, {"id":"b","symbol":"BTC"}, {"id":"c","symbol":"Btc"},
      {"id":"d","symbol":"BTC "}, {"id":"e","symbol":"BTCB"}, {"id":"f","symbol":1}, "BTC", {"id":"g"},
      {"id":"h","symbol":""}, {"id":"i","symbol":"ＢＴＣ"}, {"id":"j","symbol":"straße"}])")
                         .as_array();
  struct Case {
    const char* text;
    std::vector<std::size_t> matching;  // positions in `coins`
  };
  const Case cases[] = {
      {"BTC", {1, 2, 3}},
      {"btc", {1, 2, 3}},
      {"ETH", {}},
      {"", {9}},
      // Only A to Z fold: a full-width or German sharp s spelling is another symbol.
      {"STRASSE", {}},
      {"STRAßE", {11}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.text);
    std::vector<const boost::json::value*> want;
    for (const auto position : test.matching) {
      want.push_back(&coins[position]);
    }
    EXPECT_EQ(coins_matching_symbol(coins, test.text), want);
  }
}

TEST(NonCoinGeckoErrors, DropsOnlyTextsBeginningWithTheExactBytes) {
  const std::vector<std::string> errors{
      "funding: HTTP 500", "CoinGecko: no id", "coingecko: lower case", "CoinGeckoless", " CoinGecko", "Coin", ""};
  const std::vector<std::string_view> kept = non_coingecko_errors(errors);
  EXPECT_EQ(kept, (std::vector<std::string_view>{"funding: HTTP 500", "coingecko: lower case", " CoinGecko", "Coin", ""}));
  EXPECT_EQ(kept.front().data(), errors.front().data()) << "a copy, not the caller's text";
}

}  // namespace
}  // namespace kestrune::bt::coingecko_answers_test
