/*
 * Checks how a coin list, a market table and the futures board are joined into a TokenTable, keyed
 * by chain and then by contract. Each futures row looks for a coin with its ticker, and market cap
 * and price decide whether that coin's contracts are taken. The helpers coins(), markets() and
 * board() provide matching inputs in which only the PEPE prices vary. The later tests cover the
 * steps around the mapping: reading market pages, refreshing a table already built, and taking
 * futures rows from the market feed.
 */
#include "onchain/token_map.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "feeds/market_feed.hpp"

namespace kestrune::onchain {
namespace {

constexpr auto pepe_contract = "0x6982508145454ce325ddbe47a25d4ec3d2311933";
constexpr auto fake_pepe_contract = "0x1111111111111111111111111111111111111111";

// Ticker "s" and contracts by chain "p". Each entry stands for one rule: two coins share PEPE, two
// are stablecoins, one has a USD ticker without being one, GHOST has no market row, and the last
// id is a number.
boost::json::value coins() {
  return boost::json::parse(R"([
    {"id":"pepe","s":"PEPE","p":{"eth":"0x6982508145454ce325ddbe47a25d4ec3d2311933","sol":"PepeMint1111111111111111111111111111"}},
    {"id":"pepe-copy","s":"PEPE","p":{"bsc":"0x1111111111111111111111111111111111111111"}},
    {"id":"usd-coin","s":"USDC","p":{"eth":"0x2222222222222222222222222222222222222222"}},
    {"id":"dai","s":"DAI","p":{"eth":"0x3333333333333333333333333333333333333333"}},
    {"id":"usual","s":"USUALUSD","p":{"eth":"0x4444444444444444444444444444444444444444"}},
    {"id":"ghost","s":"GHOST","p":{"eth":"0x5555555555555555555555555555555555555555"}},
    {"id":7,"s":"ODD","p":{"eth":"0x6666666666666666666666666666666666666666"}}
  ])");
}

// A row holds symbol, market cap, volume and price. Both PEPE coins get the same price, so the
// band alone cannot tell them apart and the cap has to.
MarketTable markets(double pepe_price) {
  return {{"pepe", {"PEPE", 9e8, 2e8, pepe_price}},       {"pepe-copy", {"PEPE", 5e6, 1e5, pepe_price}},
          {"usd-coin", {"USDC", 6e10, 5e9, 1.01}},        {"dai", {"DAI", 5e9, 1e8, 0.999}},
          {"usual", {"USUALUSD", 1e8, 1e7, 0.5}}};
}

std::vector<FuturesRow> board(double pepe_price) {
  return {{"1000PEPE", "1000PEPEUSDT", pepe_price}, {"USDC", "USDCUSDT", 1.0}, {"DAI", "DAIUSDT", 1.0},
          {"USUALUSD", "USUALUSDUSDT", 0.5},       {"GHOST", "GHOSTUSDT", 2.0},  {"ODD", "ODDUSDT", 1.0},
          {"NOCOIN", "NOCOINUSDT", 1.0}};
}

// 1000PEPEUSDT at 0.012 is 0.000012 a token: CoinGecko's price must lie within 0.6 to 1.67 of it.
TEST(MapTokens, ThePriceBandDecidesTheCoin) {
  // The futures price per token divided by the coin's price must lie from 0.6 to 1.67, ends
  // included. For 0.000012 that allows coin prices from about 0.0000072 to 0.00002, and a price of
  // 0 matches nothing.
  const struct {
    std::string_view name;
    double coin_gecko_price;
    bool mapped;
  } cases[] = {
      {"equal", 0.000012, true},
      {"at_the_lower_bound", 0.012 / 1000 / 1.67, true},
      {"at_the_upper_bound", 0.012 / 1000 / 0.6, true},
      {"below", 0.012 / 1000 / 1.68, false},
      {"above", 0.012 / 1000 / 0.59, false},
      {"zero", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto table = map_tokens(coins(), markets(c.coin_gecko_price), board(0.012));
    const bool mapped = table.contains("eth") && table.at("eth").contains(pepe_contract);
    EXPECT_EQ(mapped, c.mapped);
    if (mapped) {
      const auto& token = table.at("eth").at(pepe_contract);
      // The multiplier comes from the ticker, while cap, volume and price come from the coin's
      // market row, so the price is that of one token, not of 1000. Decimals stay 0 in this step.
      EXPECT_EQ(token, (OnchainToken{.symbol = "1000PEPEUSDT", .mult = 1000, .mcap = 9e8, .vol24 = 2e8,
                                     .price = c.coin_gecko_price, .decimals = 0}));
      EXPECT_EQ(table.at("sol").at("PepeMint1111111111111111111111111111").symbol, "1000PEPEUSDT");
    }
  }
}

TEST(MapTokens, LargestCoinWinsAndStablecoinsStayOut) {
  const auto table = map_tokens(coins(), markets(0.000012), board(0.012));
  EXPECT_FALSE(table.contains("bsc")) << "the PEPE of 5e6 loses to the one of 9e8";
  const auto& eth = table.at("eth");
  // Both stablecoins agree with their futures price, for instance 1.0 / 1.01 is about 0.99, so the
  // price band would have let them in; a separate rule keeps them out.
  EXPECT_FALSE(eth.contains("0x2222222222222222222222222222222222222222")) << "USDC at 1.01";
  EXPECT_FALSE(eth.contains("0x3333333333333333333333333333333333333333")) << "DAI at 0.999";
  EXPECT_TRUE(eth.contains("0x4444444444444444444444444444444444444444")) << "a USD ticker far from 1 is a coin";
  EXPECT_FALSE(eth.contains("0x5555555555555555555555555555555555555555")) << "outside the market pages";
  EXPECT_FALSE(eth.contains("0x6666666666666666666666666666666666666666")) << "an id that is no text";
  // The two are PEPE and USUALUSD.
  EXPECT_EQ(eth.size(), 2u);
  // Neither PEPE coin in the market table: the symbol is skipped.
  auto without = markets(0.000012);
  without.erase("pepe");
  without.erase("pepe-copy");
  EXPECT_FALSE(map_tokens(coins(), without, board(0.012)).at("eth").contains(pepe_contract));
  // A coin list that is not an array gives an empty table instead of an error.
  EXPECT_TRUE(map_tokens(boost::json::parse("{}"), markets(1), board(1)).empty());
}

TEST(MarketRows, PagesAndRefresh) {
  MarketTable table;
  // Rows are keyed by id and the symbol is put in upper case. The entries with a numeric id,
  // without a symbol, or that are no object are skipped, which leaves two.
  add_market_page(table, boost::json::parse(R"([
    {"id":"pepe","symbol":"pepe","market_cap":9e8,"total_volume":2,"current_price":0.00001},
    {"id":"odd","symbol":"odd","market_cap":"1","total_volume":null},
    {"id":5,"symbol":"x"}, {"id":"y"}, 3
  ])"));
  // A page that is no array leaves the rows already read as they are.
  add_market_page(table, boost::json::parse(R"({"not":"an array"})"));
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table.at("pepe"), (MarketRow{"PEPE", 9e8, 2, 0.00001}));
  EXPECT_EQ(table.at("odd"), (MarketRow{"ODD", 0, 0, 0})) << "numbers of another type are 0";

  TokenTable tokens{{"eth", {{pepe_contract, {.symbol = "1000PEPEUSDT", .mult = 1000, .mcap = 1, .vol24 = 1,
                                              .price = 0.000012, .decimals = 18}},
                             {fake_pepe_contract, {.symbol = "ODDUSDT", .mult = 1, .mcap = 1, .vol24 = 1, .price = 1,
                                                   .decimals = 6}}}}};
  // The row's 0.00001 is close enough to the token's 0.000012, so cap, volume and price are
  // replaced. Symbol, multiplier and decimals do not come from the market pages and must survive.
  refresh_market_data(tokens, table);
  EXPECT_EQ(tokens.at("eth").at(pepe_contract),
            (OnchainToken{.symbol = "1000PEPEUSDT", .mult = 1000, .mcap = 9e8, .vol24 = 2, .price = 0.00001, .decimals = 18}));
  EXPECT_EQ(tokens.at("eth").at(fake_pepe_contract).mcap, 1) << "a price of 0 does not agree: the token keeps its data";
}

TEST(MarketRows, FuturesRowsLeaveOutTradFiAndOtherQuotes) {
  feeds::MarketFeed market(feeds::LiveRules{});
  // PEPEUSDC falls out for its quote currency, and XAUUSDT for being in the tradfi set although it
  // is quoted in USDT.
  market.with_board([](feeds::MarketBoard& board) {
    board.ticks["PEPEUSDT"].price = 1;
    board.ticks["PEPEUSDC"].price = 1;
    board.ticks["XAUUSDT"].price = 2000;
    board.tradfi.insert("XAUUSDT");
  });
  const auto rows = futures_rows(market);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].base, "PEPE");
  EXPECT_EQ(rows[0].symbol, "PEPEUSDT");
}

}  // namespace
}  // namespace kestrune::onchain
