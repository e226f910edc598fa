/*
 * Covers the snapshot endpoints for 24-hour tickers, premium index and exchange information, first
 * their URLs and then their strict readers. The three readers share one contract: they take a
 * parsed answer and a row rule, and give rows or an error naming the row and member. A row stands
 * or falls with its symbol, while a number that cannot be read does not cost the row. Sample
 * answers show the good rows, and small inline ones show the failures.
 */
#include "adapters/binance/binance_market_snapshots.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "adapters/binance_answer_file.hpp"

namespace kestrune::adapters::binance_market_snapshots_test {
namespace {

TEST(BinanceMarketSnapshots, UrlsAskForOneSymbolOrEvery) {
  struct Case {
    const char* name;
    std::string url;
    const char* want;
  };
  // Leaving out the symbol drops the whole query and asks for all symbols. The premium index
  // exists on the futures host alone, so its builder takes no spot flag; the exchange information
  // defaults to futures. A symbol is escaped, so "A&B" stays one value, "A%26B".
  const Case cases[] = {
      {"every futures ticker", binance_ticker_24h_url(false), "https://fapi.binance.com/fapi/v1/ticker/24hr"},
      {"one spot ticker", binance_ticker_24h_url(true, "BTCUSDT"),
       "https://api.binance.com/api/v3/ticker/24hr?symbol=BTCUSDT"},
      {"every premium index", binance_premium_index_url(), "https://fapi.binance.com/fapi/v1/premiumIndex"},
      {"one premium index", binance_premium_index_url("A&B"),
       "https://fapi.binance.com/fapi/v1/premiumIndex?symbol=A%26B"},
      {"the futures exchange information", binance_exchange_info_url(),
       "https://fapi.binance.com/fapi/v1/exchangeInfo"},
      {"one spot symbol's exchange information", binance_exchange_info_url(true, "ETHUSDT"),
       "https://api.binance.com/api/v3/exchangeInfo?symbol=ETHUSDT"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.url, c.want) << c.name;
  }
}

TEST(BinanceMarketSnapshots, RowsOfTheDocumentedAnswers) {
  const auto tickers = read_binance_tickers(binance_answer_file("binance_ticker_24hr.json"));
  ASSERT_TRUE(tickers) << row_error_text(tickers.error());
  // Numbers compare exactly here, without a tolerance, so the reader must arrive at the same
  // double as the literal, also for a negative change such as -95.96.
  const std::vector<BinanceTicker24h> want_tickers{
      {.symbol = "BTCUSDT", .last_price = 4.000002, .change_pct = -95.96, .quote_volume = 15.3},
      {.symbol = "ETHUSDT", .last_price = 2415, .change_pct = 0.52, .quote_volume = 2410110},
  };
  EXPECT_EQ(*tickers, want_tickers);

  const auto premium = read_binance_premium_index(binance_answer_file("binance_premium_index.json"));
  ASSERT_TRUE(premium) << row_error_text(premium.error());
  // Both times must come through as full millisecond values, and the second row shows that a
  // negative funding rate keeps its sign.
  const std::vector<BinancePremiumIndex> want_premium{
      {.symbol = "BTCUSDT", .mark_price = 11793.63104562, .index_price = 11781.80495970,
       .last_funding_rate = 0.00038246, .next_funding_time = 1597392000000, .time = 1597370495002},
      {.symbol = "ETHUSDT", .mark_price = 2415.2, .index_price = 2414.9, .last_funding_rate = -0.00002,
       .next_funding_time = 1597392000000, .time = 1597370495002},
  };
  EXPECT_EQ(*premium, want_premium);

  const auto symbols = read_binance_exchange_info(binance_answer_file("binance_exchange_info.json"));
  ASSERT_TRUE(symbols) << row_error_text(symbols.error());
  const std::vector<BinanceSymbolInfo> want_symbols{
      {.symbol = "BLZUSDT", .status = "TRADING", .contract_type = "PERPETUAL", .quote_asset = "USDT",
       .base_asset = "BLZ", .underlying_type = "COIN", .tick_size = 0.0001},
      {.symbol = "BTCUSDT_250627", .status = "TRADING", .contract_type = "CURRENT_QUARTER", .quote_asset = "USDT",
       .base_asset = "BTC", .underlying_type = "COIN", .tick_size = 0.1},
  };
  EXPECT_EQ(*symbols, want_symbols);
  // Both entries have status TRADING and quote asset USDT, so the contract type is what separates
  // them: PERPETUAL qualifies and CURRENT_QUARTER does not.
  EXPECT_TRUE((*symbols)[0].usdt_perpetual());
  EXPECT_FALSE((*symbols)[1].usdt_perpetual());
}

TEST(BinanceMarketSnapshots, RowsThatDoNotReadFailOrAreLeftOutAsTheFeatureSays) {
  // The readers return different row types, so the table names an endpoint and the switch below
  // picks the reader for each case.
  enum Endpoint { tickers, premium, exchange_info };
  struct Case {
    const char* name;
    Endpoint endpoint;
    const char* answer;
    RowRule rule;
    std::string want;  // the error, or the symbols of the rows read
  };
  // Exchange information carries its list under "symbols", so a bare [] is "no list" there, while
  // {"symbols":[]} is an empty one. In the case that leaves rows out, the null symbol goes but A
  // stays without any numbers, and the joined symbols read "AB" because no separator is put
  // between them. Under text_only the number 1 does not read as quote volume, yet the row for A
  // remains.
  const Case cases[] = {
      {"a ticker without its symbol", tickers, R"([{"symbol":"A","lastPrice":"1"},{"lastPrice":"1"}])", fail,
       R"(row 1: "symbol" is missing)"},
      {"a symbol that is no text", premium, R"([{"symbol":7,"markPrice":"1"}])", fail,
       R"(row 0: "symbol" has the wrong type)"},
      {"an exchange entry's symbol missing", exchange_info, R"({"symbols":[{"status":"TRADING"}]})", fail,
       R"(row 0: "symbol" is missing)"},
      {"an exchange entry that is no object", exchange_info, R"({"symbols":["BTCUSDT"]})", fail,
       "row 0 has the wrong shape"},
      {"empty lists", tickers, "[]", fail, "the list is empty"},
      {"no symbols", exchange_info, R"({"symbols":[]})", fail, "the list is empty"},
      {"one symbol's premium index is no list", premium, R"({"symbol":"A"})", fail, "the answer is no list"},
      {"an exchange information without its list", exchange_info, "[]", fail, "the answer is no list"},
      {"left out, the rest kept", tickers, R"([{"symbol":"A"},{"symbol":null},{"symbol":"B","quoteVolume":1}])", {},
       "AB"},
      {"a number the rule cannot read is none", tickers, R"([{"symbol":"A","quoteVolume":1}])", text_only, "A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = boost::json::parse(c.answer);
    // All three row types have a symbol member, so one generic lambda serves each branch.
    const auto symbol = [](const auto& row) { return row.symbol; };
    std::string got;
    // Each branch reduces its rows or its error to text at once, which gives a single comparison
    // after the switch.
    switch (c.endpoint) {
      case tickers: got = rows_or_error_text(read_binance_tickers(answer, c.rule), symbol); break;
      case premium: got = rows_or_error_text(read_binance_premium_index(answer, c.rule), symbol); break;
      case exchange_info: got = rows_or_error_text(read_binance_exchange_info(answer, c.rule), symbol); break;
    }
    EXPECT_EQ(got, c.want);
  }
}

}  // namespace
}  // namespace kestrune::adapters::binance_market_snapshots_test
