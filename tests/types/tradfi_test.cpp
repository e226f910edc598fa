/*
 * Checks how exchange entries turn into asset classes, and how the learned table is replaced, aged
 * and read from several threads. JSON text goes through Binance's listing reader; the listings
 * then go to the classifier one by one, or to the learning function, which stores a whole table in
 * a cache together with the time it was learned. Apart from the test of the process-wide instance,
 * each cache test makes its own cache, so no state passes between them.
 */
#include "types/tradfi.hpp"

#include <thread>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "adapters/binance/binance_market_snapshots.hpp"

namespace kestrune::types {
namespace {

// The listings of an exchange-information document, as Binance's reader gives them.
std::vector<TradfiListing> listings_of(std::string_view document) {
  return adapters::binance_tradfi_listings(boost::json::parse(document));
}

// The one listing of a document holding just this entry.
TradfiListing only_listing(std::string_view entry) {
  // The entry is spliced in as raw JSON, so a row can pass an array as easily as an object. When
  // the reader yields no listing, a default one is classified instead, since front() on an empty
  // vector is undefined.
  const auto listings = listings_of(std::string(R"({"symbols":[)") + std::string(entry) + "]}");
  return listings.empty() ? TradfiListing{} : listings.front();
}

TEST(ClassifyTradfi, Table) {
  struct Case {
    std::string_view name;
    std::string_view entry;
    // Empty means the contract is not a tradfi one at all, which differs from "stock", the class
    // of a tradfi contract that matches no other rule.
    std::optional<std::string_view> want;
  };
  // The rows fix the order of the rules: contract type, then underlying type, then the etf list by
  // base asset, then stock. QQQ shows it: under PERPETUAL it has no class, with INDEX it is
  // "index", and with no underlying type it is "etf".
  const Case cases[] = {
      {"crypto perpetual", R"({"contractType":"PERPETUAL","baseAsset":"QQQ"})", std::nullopt},
      {"not an object", R"(["TRADIFI_PERPETUAL"])", std::nullopt},
      {"contract type not a text", R"({"contractType":1})", std::nullopt},
      {"contract type case matters", R"({"contractType":"tradifi_perpetual","baseAsset":"QQQ"})", std::nullopt},
      {"index beats the etf list",
       R"({"contractType":"TRADIFI_PERPETUAL","underlyingType":"INDEX","baseAsset":"QQQ"})", "index"},
      {"commodity", R"({"contractType":"TRADIFI_PERPETUAL","underlyingType":"COMMODITY","baseAsset":"XAU"})",
       "commodity"},
      {"pre-listing", R"({"contractType":"TRADIFI_PERPETUAL","underlyingType":"PREMARKET"})", "preipo"},
      {"fx", R"({"contractType":"TRADIFI_PERPETUAL","underlyingType":"FX","baseAsset":"EUR"})", "fx"},
      {"etf by list", R"({"contractType":"TRADIFI_PERPETUAL","baseAsset":"QQQ"})", "etf"},
      {"last etf of the list", R"({"contractType":"TRADIFI_PERPETUAL","baseAsset":"KODEX200"})", "etf"},
      {"stock otherwise", R"({"contractType":"TRADIFI_PERPETUAL","baseAsset":"AAPL"})", "stock"},
      {"list is case-sensitive", R"({"contractType":"TRADIFI_PERPETUAL","baseAsset":"qqq"})", "stock"},
      {"unknown underlying falls to the list",
       R"({"contractType":"TRADIFI_PERPETUAL","underlyingType":"index","baseAsset":"SPY"})", "etf"},
      {"underlying not a text", R"({"contractType":"TRADIFI_PERPETUAL","underlyingType":5,"baseAsset":"SPY"})",
       "etf"},
      {"no base, no known underlying", R"({"contractType":"TRADIFI_PERPETUAL","underlyingType":"EQUITY"})",
       "stock"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(classify_tradfi_listing(only_listing(c.entry)), c.want);
  }
}

using ClassMap = TradfiCache::ClassMap;

// Learning adds these two to every table it builds, so they recur in the expected tables below.
// The cache's own replace() does not add them.
const ClassMap fixed_only{{"US100USDT", "index"}, {"US500USDT", "index"}};

TEST(LearnTradfi, DocumentWithoutSymbolsLeavesTheFixedIndexes) {
  for (const auto* document : {"{}", R"({"symbols":{}})", "[]", "null"}) {
    SCOPED_TRACE(document);
    TradfiCache cache;
    ManualClock clock(1234);
    learn_tradfi_symbols(listings_of(document), cache, clock);
    EXPECT_EQ(cache.snapshot(), fixed_only);
    // An empty document still counts as learned, so the clock's 1234 is stored. The fallback
    // tested further down leaves the time at 0 instead.
    EXPECT_EQ(cache.learned_at_ms(), 1234);
  }
}

TEST(LearnTradfi, ReplacesTheWholeTable) {
  TradfiCache cache;
  ManualClock clock(10);
  learn_tradfi_symbols(listings_of(R"({"symbols":[
      {"symbol":"AAPLUSDT","contractType":"TRADIFI_PERPETUAL","baseAsset":"AAPL"},
      {"symbol":"QQQUSDT","contractType":"TRADIFI_PERPETUAL","baseAsset":"QQQ"}]})"),
                       cache, clock);
  clock.set(20);
  // The first four entries add nothing: no object, no symbol, a numeric symbol and a crypto
  // perpetual. XAUUSDT comes twice and the later class wins, commodity over fx. US500USDT with
  // base SPY would classify as "etf", but the fixed "index" prevails.
  learn_tradfi_symbols(listings_of(R"({"symbols":[
      "not an object",
      {"contractType":"TRADIFI_PERPETUAL","baseAsset":"NOSYMBOL"},
      {"symbol":7,"contractType":"TRADIFI_PERPETUAL"},
      {"symbol":"BTCUSDT","contractType":"PERPETUAL","baseAsset":"BTC"},
      {"symbol":"XAUUSDT","contractType":"TRADIFI_PERPETUAL","underlyingType":"FX"},
      {"symbol":"XAUUSDT","contractType":"TRADIFI_PERPETUAL","underlyingType":"COMMODITY"},
      {"symbol":"US500USDT","contractType":"TRADIFI_PERPETUAL","baseAsset":"SPY"}]})"),
                       cache, clock);
  EXPECT_EQ(cache.snapshot(),
            (ClassMap{{"XAUUSDT", "commodity"}, {"US100USDT", "index"}, {"US500USDT", "index"}}));
  EXPECT_EQ(cache.learned_at_ms(), 20);
  EXPECT_EQ(cache.class_of("AAPLUSDT"), std::nullopt);  // the old table is gone, not merged
}

TEST(TradfiCache, LookupRefreshAndFallback) {
  TradfiCache cache;
  // A cache that never learned is due even at time 0, where an age of 0 - 0 would not exceed the
  // limit.
  EXPECT_TRUE(cache.needs_refresh(0));
  EXPECT_EQ(cache.class_of("US500USDT"), "index");  // answered even while the table is empty
  EXPECT_EQ(cache.class_of("AAPLUSDT"), std::nullopt);

  cache.fall_back_to_fixed_indexes();
  EXPECT_EQ(cache.snapshot(), fixed_only);
  EXPECT_EQ(cache.learned_at_ms(), 0);  // so the next use fetches again
  EXPECT_TRUE(cache.needs_refresh(TradfiCache::max_age_ms + 1));

  cache.replace(ClassMap{{"AAPLUSDT", "stock"}}, 5000);
  cache.fall_back_to_fixed_indexes();  // a learned table is kept
  EXPECT_EQ(cache.snapshot(), (ClassMap{{"AAPLUSDT", "stock"}}));
  // The age limit is inclusive: a table exactly max_age_ms old is still good, and one millisecond
  // more makes it due.
  EXPECT_FALSE(cache.needs_refresh(5000 + TradfiCache::max_age_ms));
  EXPECT_TRUE(cache.needs_refresh(5000 + TradfiCache::max_age_ms + 1));
}

TEST(TradfiCache, ProcessTableIsOne) {
  EXPECT_EQ(&TradfiCache::instance(), &TradfiCache::instance());
  // Without a cache and clock the call fills the process-wide instance at a time the test does not
  // control, hence only "greater than 0" below. The instance keeps this table for later tests in
  // the process.
  learn_tradfi_symbols(listings_of("{}"));
  EXPECT_EQ(TradfiCache::instance().snapshot(), fixed_only);
  EXPECT_GT(TradfiCache::instance().learned_at_ms(), 0);
}

// Readers running beside rebuilds must always see one whole table, never a mix or a half-built one.
TEST(TradfiCache, ConcurrentLearnAndRead) {
  TradfiCache cache;
  const auto stocks = listings_of(R"({"symbols":[
      {"symbol":"AAPLUSDT","contractType":"TRADIFI_PERPETUAL","baseAsset":"AAPL"},
      {"symbol":"MSFTUSDT","contractType":"TRADIFI_PERPETUAL","baseAsset":"MSFT"}]})");
  const auto funds = listings_of(R"({"symbols":[
      {"symbol":"QQQUSDT","contractType":"TRADIFI_PERPETUAL","baseAsset":"QQQ"}]})");
  const ClassMap stock_table{{"AAPLUSDT", "stock"}, {"MSFTUSDT", "stock"}, {"US100USDT", "index"},
                             {"US500USDT", "index"}};
  const ClassMap fund_table{{"QQQUSDT", "etf"}, {"US100USDT", "index"}, {"US500USDT", "index"}};
  // The cache is filled before the threads start, because a reader that met an empty table would
  // count it as torn.
  learn_tradfi_symbols(stocks, cache);

  std::atomic<int> torn{0};
  {
    // The jthreads join when this vector is destroyed at the end of the block, so the checks after
    // it see the final counter and table.
    std::vector<std::jthread> threads;
    for (int writer = 0; writer < 2; ++writer) {
      // The writer number is captured by value, since the loop variable changes while the threads
      // run.
      threads.emplace_back([&, writer] {
        for (int round = 0; round < 300; ++round) {
          // Writer 0 starts with stocks and writer 1 with funds, so the two alternate out of step
          // and the table keeps changing.
          learn_tradfi_symbols((round + writer) % 2 == 0 ? stocks : funds, cache);
        }
      });
    }
    for (int reader = 0; reader < 3; ++reader) {
      threads.emplace_back([&] {
        for (int round = 0; round < 300; ++round) {
          // One snapshot is compared with both tables. Taking a new one for each comparison could
          // straddle a rebuild and report a tear that never happened.
          const auto table = cache.snapshot();
          if (table != stock_table && table != fund_table) {
            ++torn;
          }
          // This lookup may already see a newer table than the snapshot, so it asks for a symbol
          // that both tables hold.
          if (cache.class_of("US100USDT") != "index") {
            ++torn;
          }
        }
      });
    }
  }
  EXPECT_EQ(torn.load(), 0);
  // Either writer may finish last, so both tables are valid endings.
  const auto last = cache.snapshot();
  EXPECT_TRUE(last == stock_table || last == fund_table);
}

}  // namespace
}  // namespace kestrune::types
