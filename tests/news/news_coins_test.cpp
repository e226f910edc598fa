#include "news/news_coins.hpp"

#include <gtest/gtest.h>

namespace kestrune::news {
namespace {

using Coins = std::vector<std::string>;

TEST(ExtractNewsCoins, Table) {
  const Coins listed{"BTCUSDT", "1000PEPEUSDT", "ETHUSDT", "1INCHUSDT"};
  const auto coins = coin_map_of(listed);
  struct Case {
    std::string_view name;
    std::string_view text;
    Coins hints;
    Coins want;
  };
  const Case cases[] = {
      {"dollar ticker", "buy $BTC now", {}, {"BTCUSDT"}},
      {"parenthesised ticker", "Bitcoin (BTC) rallies", {}, {"BTCUSDT"}},
      {"parenthesised contract", "(BTCUSDT)", {}, {"BTCUSDT"}},
      {"lower case never matches", "$btc", {}, {}},
      {"mixed case in parentheses", "(Btc)", {}, {}},
      {"pair with a slash", "(BTC/USDT)", {}, {}},
      {"digit after the dollar", "$1INCH", {}, {}},
      {"one letter is too short", "$X", {}, {}},
      {"prefix stripped", "$PEPE pumps", {}, {"1000PEPEUSDT"}},
      {"hints come first", "$BTC then $ETH", {"ETH"}, {"ETHUSDT", "BTCUSDT"}},
      {"no repeats", "$BTC (BTC) $BTCUSDT", {"BTC", " BTCUSDT "}, {"BTCUSDT"}},
      {"underscore hint does not match", "", {"BTCUSDT_PERP"}, {}},
      {"thirteen characters too long", "(BTCAAAAAAAAAA)", {}, {}},
      {"after multibyte text", "\u00e9\u00e9 (ETH)", {}, {"ETHUSDT"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(extract_news_coins(c.text, c.hints, coins), c.want);
  }
}

TEST(CoinMapOf, ExactBasesWinAndPrefixesAreIndependent) {
  for (const auto& order : {Coins{"1000PEPEUSDT", "PEPEUSDT"}, Coins{"PEPEUSDT", "1000PEPEUSDT"}}) {
    EXPECT_EQ(coin_map_of(order).at("PEPE"), "PEPEUSDT");
  }
  const auto mog = coin_map_of(Coins{"1000000MOGUSDT"});
  EXPECT_EQ(mog, (CoinMap{{"1000000MOG", "1000000MOGUSDT"},
                          {"MOG", "1000000MOGUSDT"},
                          {"00MOG", "1000000MOGUSDT"},
                          {"000MOG", "1000000MOGUSDT"}}));
  EXPECT_EQ(coin_map_of(Coins{"1MBABYDOGEUSDT"}).at("BABYDOGE"), "1MBABYDOGEUSDT");
  // Too short, another quote, and a bare prefix as the whole base.
  EXPECT_EQ(coin_map_of(Coins{"USDT", "BTCUSDC", "1000USDT"}), (CoinMap{{"", "USDT"}, {"1000", "1000USDT"}}));
}

TEST(MatchCoinCandidate, StripsEveryTrailingQuote) {
  const auto coins = coin_map_of(Coins{"BTCUSDT"});
  Coins list;
  match_coin_candidate(coins, list, "BTCUSDTUSDT");
  match_coin_candidate(coins, list, "USDTUSDT");
  EXPECT_EQ(list, Coins{"BTCUSDT"});
}

}  // namespace
}  // namespace kestrune::news
