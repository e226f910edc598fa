/*
 * Checks how exchange info and ticker replies are read into symbols with their tick sizes and into
 * quote volumes, and how a symbol list narrows the entries. Table rows hold JSON text that is
 * parsed and compared with the expected entry, where nullopt means the symbol is rejected.
 * Malformed input is expected to be skipped or to give an empty result.
 */
#include "analyzer/universe.hpp"

#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fakes/binance_history_fake.hpp"

namespace kestrune::analyzer {
namespace {

// The symbol field holds extra members for symbol_object in one table and a whole JSON object in
// the other.
struct SymbolCase {
  std::string_view name;
  std::string_view symbol;
  std::optional<UniverseEntry> want;
};

// A symbol object with the given members over a trading USDT perpetual with one price filter.
std::string symbol_object(std::string_view overrides) {
  // Doubled braces are literal braces to fmt. The text ends in a comma before the overrides, so
  // they must not be empty or the JSON would not parse.
  return fmt::format(R"({{"symbol":"BTCUSDT","status":"TRADING","contractType":"PERPETUAL","quoteAsset":"USDT",{}}})",
                     overrides);
}

const std::string price_filter = R"("filters":[{"filterType":"PRICE_FILTER","tickSize":"0.10"}])";

// Each rejected row spoils one member and still gets a valid price filter, so the rejection can be
// traced to that member.
const SymbolCase symbol_cases[] = {
    {"perpetual", "", UniverseEntry{"BTCUSDT", 0.1}},
    {"usdc_quote", R"("quoteAsset":"USDC")", std::nullopt},
    {"dated_contract", R"("contractType":"CURRENT_QUARTER")", std::nullopt},
    {"settling", R"("status":"SETTLING")", std::nullopt},
    {"status_missing", R"("status":null)", std::nullopt},
};

TEST(PerpEntry, OnlyTradingUsdtPerpetuals) {
  for (const auto& c : symbol_cases) {
    SCOPED_TRACE(c.name);
    // Later members replace earlier ones when the text is parsed.
    const auto text = symbol_object(c.symbol.empty() ? price_filter : std::string(c.symbol) + "," + price_filter);
    EXPECT_EQ(read_perp_entry(boost::json::parse(text)), c.want);
  }
}

// These objects carry no status, contract type or quote asset, because the tick reader accepts a
// symbol without them. A tick size must be text: the number 0.1 is refused.
const SymbolCase tick_cases[] = {
    {"after_other_filter",
     R"({"symbol":"X","filters":[{"filterType":"LOT_SIZE","stepSize":"1"},{"filterType":"PRICE_FILTER","tickSize":"0.001"}]})",
     UniverseEntry{"X", 0.001}},
    // The first price filter decides, even when a later one would do.
    {"first_filter_number_tick",
     R"({"symbol":"X","filters":[{"filterType":"PRICE_FILTER","tickSize":0.1},{"filterType":"PRICE_FILTER","tickSize":"0.1"}]})",
     std::nullopt},
    {"junk_elements_skipped", R"({"symbol":"X","filters":[5,null,{"filterType":"PRICE_FILTER","tickSize":"2"}]})",
     UniverseEntry{"X", 2}},
    {"no_price_filter", R"({"symbol":"X","filters":[{"filterType":"LOT_SIZE"}]})", std::nullopt},
    {"filters_object", R"({"symbol":"X","filters":{"filterType":"PRICE_FILTER","tickSize":"2"}})", std::nullopt},
    {"symbol_number", R"({"symbol":5,"filters":[{"filterType":"PRICE_FILTER","tickSize":"2"}]})", std::nullopt},
};

TEST(SymbolTick, FirstPriceFilterDecides) {
  for (const auto& c : tick_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_symbol_tick(boost::json::parse(c.symbol)), c.want);
  }
}

TEST(UsdtPerps, KeepsReplyOrderAndNeedsTheSymbolsArray) {
  EXPECT_EQ(collect_usdt_perps(boost::json::parse(fakes::binance_exchange_info_body())),
            (std::vector<UniverseEntry>{{"BTCUSDT", 0.1}, {"ETHUSDT", 0.01}}));
  // An object in place of the array, a missing member and a top-level array each give an empty
  // list.
  EXPECT_TRUE(collect_usdt_perps(boost::json::parse(R"({"symbols":{}})")).empty());
  EXPECT_TRUE(collect_usdt_perps(boost::json::parse(R"({"timezone":"UTC"})")).empty());
  EXPECT_TRUE(collect_usdt_perps(boost::json::parse("[]")).empty());
}

TEST(QuoteVolumes, TextVolumesOnlyAndTheLaterWins) {
  QuoteVolumes volumes;
  const auto tickers = boost::json::parse(R"([{"symbol":"A","quoteVolume":"100.5"},
      {"symbol":"B","quoteVolume":250.0},{"symbol":"C","quoteVolume":"lots"},{"quoteVolume":"5"},7,
      {"symbol":"A","quoteVolume":"200"}])");
  for (const auto& ticker : tickers.as_array()) {
    // The map is carried from call to call, so A first gets 100.5 and then 200. B's number, C's
    // unreadable text, the ticker without a symbol and the bare 7 add nothing.
    read_quote_volumes(volumes, ticker);
  }
  EXPECT_EQ(volumes, (QuoteVolumes{{"A", 200}}));
}

TEST(SymbolList, SelectsInEntryOrderByWholeText) {
  const std::vector<UniverseEntry> entries{{"BTCUSDT", 0.1}, {"ETHUSDT", 0.01}, {"SOLUSDT", 0.001}};
  // The list's own order does not matter, and "ETH" does not match ETHUSDT by prefix.
  EXPECT_EQ(filter_by_symbol_list(entries, {"SOLUSDT", "BTCUSDT", "ETH"}),
            (std::vector<UniverseEntry>{{"BTCUSDT", 0.1}, {"SOLUSDT", 0.001}}));
  // An empty list selects nothing; it does not mean every symbol.
  EXPECT_TRUE(filter_by_symbol_list(entries, {}).empty());
}

}  // namespace
}  // namespace kestrune::analyzer
