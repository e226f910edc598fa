/*
 * Checks how a coin is matched to a futures contract and how an event becomes a JSON row for
 * display. Prices go into a `PriceIndex`, which both `find_futures_price` and `unlock_event_row`
 * consult; the rows are then compared as JSON text, so number formatting counts too. The row tests
 * start from one event with round amounts, which keeps the expected percentages easy to work out
 * by hand.
 */
#include "unlocks/unlock_row.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "types/json_write.hpp"

namespace kestrune::unlocks {
namespace {

// A price is accepted when its ratio to the reference lies from 0.6 to 1.67; a reference of 0
// turns the check off. For a `1000` contract the price is divided first: 12.0 becomes 0.012 per
// coin, while the symbol keeps its prefix.
TEST(FindFuturesPrice, RatioBoundsAndPrefixes) {
  struct Case {
    std::string_view name;
    PriceMap prices;
    std::string_view coin;
    double reference;
    std::optional<ContractMatch> want;
  };
  // NaN compares false with everything, so a check phrased as "refuse if below or above" would let
  // it through.
  const double nan = std::nan("");
  const Case cases[] = {
      {"0.6 accepted", {{"ABCUSDT", 0.6}}, "ABC", 1.0, ContractMatch{"ABCUSDT", 0.6}},
      {"1.67 accepted", {{"ABCUSDT", 1.67}}, "ABC", 1.0, ContractMatch{"ABCUSDT", 1.67}},
      {"0.59 refused", {{"ABCUSDT", 0.59}}, "ABC", 1.0, std::nullopt},
      {"1.68 refused", {{"ABCUSDT", 1.68}}, "ABC", 1.0, std::nullopt},
      {"reference 0 takes any price", {{"ABCUSDT", 0.0}}, "ABC", 0.0, ContractMatch{"ABCUSDT", 0.0}},
      {"reference not a number takes none", {{"ABCUSDT", 1.0}}, "ABC", nan, std::nullopt},
      {"a price of 0 against a reference", {{"ABCUSDT", 0.0}}, "ABC", 1.0, std::nullopt},
      {"bundle of a thousand", {{"1000PEPEUSDT", 12.0}}, "PEPE", 0.0, ContractMatch{"1000PEPEUSDT", 0.012}},
      {"lower case matches nothing", {{"1000PEPEUSDT", 12.0}}, "pepe", 0.0, std::nullopt},
      {"other quotes ignored", {{"ABCUSDC", 1.0}}, "ABC", 0.0, std::nullopt},
      {"the acceptable one of two", {{"ABCUSDT", 5.0}, {"1000ABCUSDT", 1000.0}}, "ABC", 1.0,
       ContractMatch{"1000ABCUSDT", 1.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PriceIndex index(c.prices);
    EXPECT_EQ(find_futures_price(c.coin, c.reference, index), c.want);
  }
}

// The allocs add up to the 100 tokens. `PrivateSale` differs from `privateSale` only in case and
// must count as an unknown category.
Event downloaded() {
  return Event{.id = "arbitrum:1",
               .ts = 1000,
               .name = "Arbitrum",
               .coin = "ARB",
               .slug = "arbitrum",
               .tokens = 100,
               .price = 1.0,
               .circ = 1000,
               .allocs = {{"Team", "insiders", 30}, {"VCs", "privateSale", 20}, {"x", "PrivateSale", 10},
                          {"y", "farming", 40}}};
}

TEST(UnlockEventRow, DownloadedEventWithAContract) {
  // The map is a temporary gone after this line, so the index must not refer back to it.
  const PriceIndex prices(PriceMap{{"ARBUSDT", 1.25}});
  const auto row = unlock_event_row(downloaded(), prices, 1.0);
  // The contract's 1.25 replaces the event's 1.0, giving 100 * 1.25 = 125 usd and 25 percent over
  // the reference. `insider_pct` is 30 + 20 of 100; counting `PrivateSale` would make it 60.
  EXPECT_EQ(types::write_json(row),
            R"({"allocs":[{"cat":"insiders","cat_name":"Team & insiders","to":"Team","tokens":30.0,"usd":37.5},)"
            R"({"cat":"privateSale","cat_name":"Investors","to":"VCs","tokens":20.0,"usd":25.0},)"
            R"({"cat":"PrivateSale","cat_name":"","to":"x","tokens":10.0,"usd":12.5},)"
            R"({"cat":"farming","cat_name":"Rewards","to":"y","tokens":40.0,"usd":50.0}],)"
            R"("coin":"ARB","docs":false,"id":"arbitrum:1","insider_pct":50.0,"manual":false,"name":"Arbitrum",)"
            R"("pct_circ":10.0,"price":1.25,"since_pct":25.0,"slug":"arbitrum","symbol":"ARBUSDT","tokens":100.0,)"
            R"("ts":1000,"url":"https://defillama.com/unlocks/arbitrum","usd":125.0})");
}

TEST(UnlockEventRow, EdgeFields) {
  struct Case {
    std::string_view name;
    Event event;
    std::optional<double> reference;
    std::string_view key;
    std::string_view want;  // the value's JSON
  };
  // A zero `circ` or `tokens` would be a divisor, so the percentage becomes null.
  auto no_circ = downloaded();
  no_circ.circ = 0;
  auto no_tokens = downloaded();
  no_tokens.tokens = 0;
  // With both flags set, `docs` wins: the row reports `manual` as false and links to `src`.
  auto docs = downloaded();
  docs.manual = docs.docs = true;
  docs.src = "https://example.org/tokenomics";
  auto manual = downloaded();
  manual.manual = true;
  auto odd_slug = downloaded();
  // Unencoded, the slash would start a new path segment and the question mark a query.
  odd_slug.slug = "a b/c?d";
  const Case cases[] = {
      {"circ 0", no_circ, std::nullopt, "pct_circ", "null"},
      {"no tokens", no_tokens, std::nullopt, "insider_pct", "null"},
      {"no reference", downloaded(), std::nullopt, "since_pct", "null"},
      {"reference 0", downloaded(), 0.0, "since_pct", "null"},
      {"document url", docs, std::nullopt, "url", R"("https://example.org/tokenomics")"},
      {"document not manual", docs, std::nullopt, "manual", "false"},
      {"manual url", manual, std::nullopt, "url", R"("")"},
      {"manual flag", manual, std::nullopt, "manual", "true"},
      {"slug encoded as one segment", odd_slug, std::nullopt, "url",
       R"("https://defillama.com/unlocks/a%20b%2Fc%3Fd")"},
      {"no contract keeps the event price", downloaded(), std::nullopt, "price", "1.0"},
  };
  const PriceIndex none(PriceMap{});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto row = unlock_event_row(c.event, none, c.reference);
    // `at` throws on an absent key, so a null has to be present in the row.
    EXPECT_EQ(types::write_json(row.at(c.key)), c.want);
  }
}

}  // namespace
}  // namespace kestrune::unlocks
