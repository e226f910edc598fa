// The majors: the trader's own list, the cleaning and matching of CoinGecko's ranking, the day's cache and the
// two fallbacks with their notes.
#include "bt/universe/majors.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "bt/offline_scope.hpp"
#include "bt/universe/coin_ranking.hpp"
#include "bt/universe_rig.hpp"

namespace kestrune::bt::universe_majors_test {
namespace {

using testing::exchange_info;
using testing::perp_element;

// Checks how a coin ranking becomes the list of majors, first through the plain functions and then
// through load_majors against the rig's fakes. The plain tests build the ranking as JSON text from
// market_row and ranking and pass it in with a list of perpetuals. The loader tests share a
// fixture holding seven perpetuals: they store settings, script the fake ranking, call load, then
// look at the list, its note, the cache entry and the request count. Settings and answers must be
// in place before load, because it drives the call to its end.
constexpr std::string_view markets_route = "/api/v3/coins/markets";
constexpr std::string_view built_in_note =
    "CoinGecko unreachable ({}); showing built-in fallback list";

// The price is pasted in without quotes, so the caller picks its JSON type: 10 becomes a number,
// while "0.00001" passed with its own quotes becomes a text. Nothing is escaped, so a quote or
// backslash in a name would break the JSON.
std::string market_row(std::string_view symbol, std::string_view name, std::string_view price = "10") {
  return fmt::format(R"({{"id":"{}","symbol":"{}","name":"{}","current_price":{}}})", name, symbol, name, price);
}

// A comma goes in front of a row once joined holds something, so one row gives [a], two give [a,b]
// and no rows give [].
std::string ranking(const std::vector<std::string>& rows) {
  std::string joined;
  for (const auto& row : rows) {
    joined += (joined.empty() ? "" : ",") + row;
  }
  return "[" + joined + "]";
}

std::vector<std::string> tickers_of(const std::vector<Major>& majors) {
  std::vector<std::string> out;
  for (const auto& major : majors) {
    out.push_back(major.ticker);
  }
  return out;
}

TEST(IsExcludedCoin, DropsStablecoinsWrappedTokensAndDollarPegs) {
  struct Case {
    std::string_view symbol, name;
    double price;
    bool excluded;
  };
  // The symbol abc is on no exclusion list, so its rows test the name and the price alone. The
  // dollar peg needs both: World USD is dropped at 0.97 and 1.02 but kept at 0.9699 and 1.03, and
  // Bitcoin at exactly 1.0 stays because its name carries no USD.
  const Case cases[] = {
      {"usdt", "Tether", 1.0, true},
      {"USDC", "USDC", 1.0, true},  // compared in lower case
      {"usdc.e", "Bridged USDC", 1.0, true},
      {"steth", "Lido Staked Ether", 3000, true},
      {"xautm", "Matrixdock Gold", 2600, true},
      {"xaut", "Tether Gold", 2600, false},  // four letters: not the wrapped xautm
      {"abc", "Wrapped Abc", 5, true},
      {"abc", "Liquid Abc", 5, true},
      {"abc", "Restaked Abc", 5, true},
      {"abc", "Staking Abc", 5, true},
      {"abc", "World USD", 1.02, true},
      {"abc", "world usd", 0.97, true},
      {"abc", "World USD", 1.03, false},  // the peg's band ends below 1.03
      {"abc", "World USD", 0.9699, false},
      {"abc", "World USD", 0, false},  // no price is no peg
      {"btc", "Bitcoin", 1.0, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(fmt::format("{} {} {}", row.symbol, row.name, row.price));
    EXPECT_EQ(is_excluded_coin(row.symbol, row.name, row.price), row.excluded);
  }
}

// USDC and W have perpetuals here so that their absence from the result must come from the
// cleaning, not from a failed match. The last numbers differ, which shows which perpetual a major
// was matched to.
const std::vector<Perp> ranking_perps = {{"1000SHIBUSDT", "1000SHIB", 3}, {"BTCUSDT", "BTC", 1}, {"ETHUSDT", "ETH", 2},
                                         {"USDCUSDT", "USDC", 4}, {"WUSDT", "W", 5}};

TEST(MajorsFromRanking, CleansMatchesAndKeepsTheRankingOrder) {
  // Eleven rows go in and four come out. The stablecoins, steth and W at 1.02 are cleaned away,
  // doge has no perpetual, and the numeric symbol and the bare text are skipped without failing
  // the whole answer.
  const auto answer = ranking({market_row("btc", "Bitcoin"), market_row("eth", "Ethereum"), market_row("usdt", "Tether", "1"),
                               market_row("usdc", "USDC", "1"), market_row("steth", "Lido Staked Ether"),
                               market_row("shib", "Shiba Inu", R"("0.00001")"),  // a text price reads as none
                               market_row("w", "World USD", "1.02"), market_row("doge", "Dogecoin"),
                               R"({"symbol":5,"name":"Five"})", R"("btc")", market_row("btc", "Bitcoin again")});
  const auto majors = majors_from_ranking(boost::json::parse(answer), ranking_perps);
  ASSERT_TRUE(majors) << majors.error();
  // Bitcoin appears twice because repeated rows are not merged. SHIB keeps the ranking's ticker in
  // capitals but takes the symbol and listing time of the prefixed perpetual.
  EXPECT_EQ(*majors, (std::vector<Major>{{"BTC", "BTCUSDT", "Bitcoin", 1},
                                         {"ETH", "ETHUSDT", "Ethereum", 2},
                                         {"SHIB", "1000SHIBUSDT", "Shiba Inu", 3},
                                         {"BTC", "BTCUSDT", "Bitcoin again", 1}}));
  // The same coin priced one cent higher gets through, which proves that W does match WUSDT and
  // that the peg removed it above.
  const auto pegged_higher = majors_from_ranking(boost::json::parse(ranking({market_row("w", "World USD", "1.03")})),
                                                 ranking_perps);
  EXPECT_EQ(tickers_of(pegged_higher.value()), std::vector<std::string>{"W"});
}

TEST(MajorsFromRanking, KeepsTwentyAndRefusesAnAnswerThatIsNoList) {
  std::vector<Perp> perps;
  std::vector<std::string> rows;
  // All 25 coins have a perpetual and none is excluded, so the limit of twenty is the one thing
  // that can shorten the list: C00 to C19 stay.
  for (int index = 0; index < 25; ++index) {
    const auto ticker = fmt::format("C{:02}", index);
    perps.push_back({ticker + "USDT", ticker, index});
    rows.push_back(market_row(ticker, "Coin " + ticker));
  }
  std::ranges::sort(perps, {}, &Perp::symbol);
  const auto majors = majors_from_ranking(boost::json::parse(ranking(rows)), perps);
  ASSERT_EQ(majors.value().size(), 20u);
  EXPECT_EQ(majors->back().ticker, "C19");
  EXPECT_EQ(testing::error_of(majors_from_ranking(boost::json::parse(R"({"status":{"error_code":429}})"), perps)),
            R"(bad CoinGecko response: {"status":{"error_code":429}})");
}

// The rig is built afresh for each test, so no cache entry or request count carries over from one
// test to the next.
class LoadMajors : public ::testing::Test {
protected:
  LoadMajors() {
    std::vector<std::string> elements;
    for (const auto* ticker : {"BTC", "ETH", "XRP", "BNB", "SOL", "DOGE"}) {
      elements.push_back(perp_element(std::string(ticker) + "USDT", ticker));
    }
    // The listing time 7 differs from the default 1 of the other six, so a result with 7 was read
    // from this element.
    elements.push_back(perp_element("1000SHIBUSDT", "1000SHIB", "7"));
    rig.binance.set_exchange_info(exchange_info(elements));
  }
  // The rig advances virtual time whenever the call sleeps, so a retry's back-off costs no real
  // waiting.
  std::expected<MajorsList, std::string> load() { return rig.run(load_majors(rig.binance_client, rig.db, rig.wall())); }
  testing::UniverseRig rig;
};

TEST_F(LoadMajors, TheTradersOwnListIsMatchedAndNeverRanked) {
  struct Case {
    std::string_view stored;
    std::vector<Major> want;
  };
  // Stored tickers are raised to capitals, and the name is the ticker itself as there is no
  // ranking to supply one. An unknown ticker and a number are skipped, a repeat stays, and an
  // empty array still counts as the trader's choice: it gives no majors instead of falling through
  // to the ranking.
  const std::vector<Case> cases = {
      {R"(["btc","shib","zzz",5])", {{"BTC", "BTCUSDT", "BTC", 1}, {"SHIB", "1000SHIBUSDT", "SHIB", 7}}},
      {R"([])", {}},
      {R"(["eth","eth"])", {{"ETH", "ETHUSDT", "ETH", 1}, {"ETH", "ETHUSDT", "ETH", 1}}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.stored);
    rig.store("majors_override", row.stored);
    const auto majors = load();
    ASSERT_TRUE(majors) << majors.error();
    EXPECT_EQ(*majors, (MajorsList{row.want, "Manual list (settings)"}));
  }
  // The count covers the three loads together, and the trader's list leaves no cache entry behind.
  EXPECT_EQ(rig.coingecko.total(), 0u);
  EXPECT_EQ(rig.setting("majors_cache"), std::nullopt);
}

TEST_F(LoadMajors, ARankingIsCachedForTheDayAndAnOverrideThatIsNoListIsIgnored) {
  // This is valid JSON but a text rather than an array, so the loader goes on to the ranking
  // instead of failing.
  rig.store("majors_override", R"("btc")");
  rig.coingecko.set(std::string(markets_route), ranking({market_row("eth", "Ethereum"), market_row("usdt", "Tether", "1")}));
  const std::vector<Major> ranked = {{"ETH", "ETHUSDT", "Ethereum", 1}};
  EXPECT_EQ(load().value(), (MajorsList{ranked, std::nullopt}));
  // The second call gives the same list while the count below stays at one, so it was answered
  // from the entry the first call stored.
  EXPECT_EQ(load().value(), (MajorsList{ranked, std::nullopt}));
  EXPECT_EQ(rig.coingecko.count(std::string(markets_route)), 1u);
  EXPECT_EQ(rig.coingecko.targets().front(),
            "/api/v3/coins/markets?vs_currency=usd&order=market_cap_desc&per_page=80&page=1");
  EXPECT_EQ(rig.setting("majors_cache").value().at("date").as_string(), testing::universe_today);
}

// Dated the day before the rig's clock. Its listing time 9 differs from the 1 that SOL has in the
// fixture, so a 9 in the result can come from nowhere but this entry.
constexpr std::string_view stale_majors =
    R"({"date":"2025-12-30","list":[{"ticker":"SOL","symbol":"SOLUSDT","name":"Solana","onboard_ms":9}]})";
// The built-in coins in their own order, as far as the fixture's perpetuals cover them; SHIB is
// found through 1000SHIBUSDT.
const std::string built_in_resolved = "BTC ETH XRP BNB SOL DOGE SHIB";

struct FallbackCase {
  std::string_view name;
  bool offline = false;
  bool stale_cache = false;
  std::string failure;  // the note's placeholder
};

class MajorsFallback : public LoadMajors, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(MajorsFallback, AFailedRankingFallsBackWithItsReason) {
  const auto& row = GetParam();
  // An error object in place of a list is the online failure. It is scripted for the offline rows
  // too, so a request count of zero there is due to offline mode.
  rig.coingecko.set(std::string(markets_route), R"({"status":{"error_code":429,"error_message":"slow down"}})");
  if (row.offline) {
    // The perpetual list of an earlier day serves offline too.
    rig.store("perps_cache", R"({"date":"2025-12-30","list":[["BTCUSDT","BTC",1],["SOLUSDT","SOL",9],["1000SHIBUSDT","1000SHIB",7]]})");
  }
  if (row.stale_cache) {
    rig.store("majors_cache", stale_majors);
  }
  // The optional lets the scope begin just for offline rows, and it lives until the test ends, so
  // it covers load().
  std::optional<OfflineScope> offline;
  if (row.offline) {
    offline.emplace();
  }
  const auto majors = load();
  ASSERT_TRUE(majors) << majors.error();
  if (row.stale_cache) {
    EXPECT_EQ(majors->majors, (std::vector<Major>{{"SOL", "SOLUSDT", "Solana", 9}}));
    EXPECT_EQ(majors->note, fmt::format("CoinGecko unreachable ({}); showing last cached list", row.failure));
    // The old entry keeps its old date, so a later call the same day does not mistake it for a
    // fresh ranking.
    EXPECT_EQ(rig.setting("majors_cache").value(), boost::json::parse(stale_majors));
  } else {
    // Offline, the perpetuals come from the stored list of three, so the built-in coins shrink to
    // BTC, SOL and SHIB.
    EXPECT_EQ(fmt::format("{}", fmt::join(tickers_of(majors->majors), " ")),
              row.offline ? "BTC SOL SHIB" : built_in_resolved);
    EXPECT_EQ(majors->majors.front(), (Major{"BTC", "BTCUSDT", "BTC", 1}));
    EXPECT_EQ(majors->note, fmt::format(built_in_note, row.failure));
    EXPECT_EQ(rig.setting("majors_cache"), std::nullopt) << "the built-in list is never cached";
  }
  // One request online also shows that an answer of the wrong shape is not retried.
  EXPECT_EQ(rig.coingecko.total(), row.offline ? 0u : 1u);
}

const std::string offline_failure =
    "offline mode: not fetching https://api.coingecko.com/api/v3/coins/markets?vs_currency=usd&"
    "order=market_cap_desc&per_page=80&page=1";
const std::string object_failure =
    R"(bad CoinGecko response: {"status":{"error_code":429,"error_message":"slow down"}})";

// Both kinds of failure are crossed with and without an old cache. The names become part of the
// test names, so they must be unique and hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, MajorsFallback,
                         ::testing::Values(FallbackCase{"object_answer_last_cache", false, true, object_failure},
                                           FallbackCase{"object_answer_built_in", false, false, object_failure},
                                           FallbackCase{"offline_last_cache", true, true, offline_failure},
                                           FallbackCase{"offline_built_in", true, false, offline_failure}),
                         [](const auto& info) { return std::string(info.param.name); });

// The built-in list is not stored, so the second call on the same day asks again and gets the
// ranking. Two requests for two calls also show that a 400 is not retried.
TEST_F(LoadMajors, AFailedRankingIsAskedAgainOnTheNextCall) {
  rig.coingecko.fail(std::string(markets_route), 400);
  EXPECT_TRUE(load().value().note.value().ends_with("showing built-in fallback list"));
  rig.coingecko.set(std::string(markets_route), ranking({market_row("btc", "Bitcoin")}));
  EXPECT_EQ(load().value(), (MajorsList{{{"BTC", "BTCUSDT", "Bitcoin", 1}}, std::nullopt}));
  EXPECT_EQ(rig.coingecko.count(std::string(markets_route)), 2u);
}

TEST_F(LoadMajors, AStoredListThatDoesNotReadFails) {
  // Today's entry is read before any ranking is asked for, and one that lacks a field is an error
  // rather than a reason to download again.
  rig.store("majors_cache", R"({"date":"2025-12-31","list":[{"ticker":"BTC"}]})");
  EXPECT_EQ(testing::error_of(load()), "missing field `symbol`");
  // Yesterday's entry is reached after the ranking fails. Being unreadable, it ends the call with
  // its own error, and the built-in list does not step in.
  rig.store("majors_cache", R"({"date":"2025-12-30","list":"BTC"})");
  rig.coingecko.fail(std::string(markets_route), 400);
  EXPECT_EQ(testing::error_of(load()), "invalid type: string \"BTC\", expected a sequence");
}

}  // namespace
}  // namespace kestrune::bt::universe_majors_test
