// Which coin of a CoinGecko search is the base asset's, which ids may go into an address, and when a stored
// market entry is fresh.
#include "stats/coingecko_market.hpp"

#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "types/symbol_match.hpp"

namespace kestrune::stats {
namespace {

struct CoinCase {
  std::string_view name;
  std::string_view coins;
  std::optional<std::string_view> chosen;  // id
};

// A rank that is null, missing, a text, a float or too large counts as last, and among equals the
// first coin wins. In first_on_tie the text "1" is no rank, so both coins are unranked and "a" is
// chosen. 18446744073709551615 is 2^64 - 1, which would turn into -1 and win if forced into a
// signed 64-bit number.
TEST(CoinGeckoMarket, BestRankedCoin) {
  const CoinCase cases[] = {
      {"lowest_rank", R"([{"id":"a","symbol":"btc","market_cap_rank":5},{"id":"b","symbol":"BTC","market_cap_rank":1}])",
       "b"},
      {"null_ranks_last", R"([{"id":"a","symbol":"btc","market_cap_rank":null},{"id":"b","symbol":"BTC","market_cap_rank":3}])",
       "b"},
      {"first_on_tie", R"([{"id":"a","symbol":"btc"},{"id":"b","symbol":"BTC","market_cap_rank":"1"}])", "a"},
      {"other_symbols_never", R"([{"id":"a","symbol":"BTC2","market_cap_rank":1},{"id":"b","symbol":"bt"},7])",
       std::nullopt},
      {"rank_above_range", R"([{"id":"a","symbol":"BTC","market_cap_rank":18446744073709551615},)"
                           R"({"id":"b","symbol":"BTC","market_cap_rank":9}])",
       "b"},
      {"float_rank_counts_last", R"([{"id":"a","symbol":"BTC","market_cap_rank":1.0},{"id":"b","symbol":"BTC","market_cap_rank":2}])",
       "b"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // The array is taken out by value because the parsed document is a temporary that ends with
    // this statement, while `chosen` is used further down.
    const auto coins = boost::json::parse(test.coins).as_array();
    const auto* chosen = best_ranked_coin(coins, "BTC");
    if (!test.chosen) {
      EXPECT_EQ(chosen, nullptr);
      continue;
    }
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->at("id").as_string(), *test.chosen);
  }
}

// Full Unicode folding would turn "straße" into STRASSE and match. Trailing blanks are not
// trimmed, and a symbol that is no text or a value that is no object is a mismatch, not an
// exception.
TEST(CoinGeckoMarket, SymbolMatchFoldsAsciiOnly) {
  EXPECT_TRUE(types::symbol_eq_ignore_case("PEPE", boost::json::parse(R"({"symbol":"pePe"})")));
  EXPECT_FALSE(types::symbol_eq_ignore_case("PEPE", boost::json::parse(R"({"symbol":"PEPE "})")));
  EXPECT_FALSE(types::symbol_eq_ignore_case("STRASSE", boost::json::parse(R"({"symbol":"straße"})")));
  EXPECT_FALSE(types::symbol_eq_ignore_case("BTC", boost::json::parse(R"({"symbol":1})")));
  EXPECT_FALSE(types::symbol_eq_ignore_case("BTC", boost::json::parse(R"(["BTC"])")));
}

// Lower-case letters, digits and hyphens pass. An id that is already percent-encoded, such as
// "bit%26", is refused like the bare "&", and so is an empty one.
TEST(CoinGeckoMarket, PlainCoinIds) {
  EXPECT_TRUE(plain_coin_id("bitcoin"));
  EXPECT_TRUE(plain_coin_id("wrapped-bitcoin-2"));
  for (const auto* id : {"", "bit&ids=x", "Bitcoin", "bit coin", "bit/../x", "bit%26"}) {
    EXPECT_FALSE(plain_coin_id(id)) << id;
  }
}

// A day is 86,400,000 ms: an entry one millisecond younger is used, one of exactly that age is
// not. Text that is not JSON, a missing time and a time written as text all count as no entry.
TEST(CoinGeckoMarket, StoredEntryFreshForADay) {
  constexpr std::int64_t now = 1'700'000'000'000;
  const auto entry = [](std::int64_t ts) { return fmt::format(R"({{"data":{{"id":"bitcoin"}},"ts":{}}})", ts); };
  EXPECT_EQ(stored_market(entry(now - 86'399'999), now), boost::json::parse(R"({"id":"bitcoin"})"));
  EXPECT_FALSE(stored_market(entry(now - 86'400'000), now));
  EXPECT_FALSE(stored_market(std::string("not json"), now));
  EXPECT_FALSE(stored_market(std::string(R"({"data":{"id":"bitcoin"}})"), now));
  EXPECT_FALSE(stored_market(std::string(R"({"data":{"id":"bitcoin"},"ts":"1700000000000"})"), now));
  EXPECT_FALSE(stored_market(std::nullopt, now));
}

}  // namespace
}  // namespace kestrune::stats
