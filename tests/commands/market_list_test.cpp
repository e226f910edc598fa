// The market list from scripted Binance, Bybit and OKX tickers: filters, precedence, numbers, classes and the
// 20-second cache.
#include "commands/market_list.hpp"

#include <map>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "commands/hub_commands.hpp"
#include "fakes/recording_rest.hpp"
#include "support/run_co.hpp"
#include "types/tradfi.hpp"

namespace kestrune::commands {
namespace {

using boost::json::parse;

// BTCUSDT is also quoted by the other two venues, JUNKUSDT has a price that is no number and no
// quoteVolume, and the two underscored symbols must be dropped. ABC_USDT has to go from this list
// for Bybit's row of that name to show up.
constexpr std::string_view binance_tickers = R"([
  {"symbol":"BTCUSDT","lastPrice":"50000","priceChangePercent":"1.5","quoteVolume":"9000000","count":1234},
  {"symbol":"ABC_USDT","lastPrice":"1","priceChangePercent":"0","quoteVolume":"10","count":1},
  {"symbol":"ETHUSDT_250627","lastPrice":"1","priceChangePercent":"0","quoteVolume":"10","count":1},
  {"symbol":"JUNKUSDT","lastPrice":"abc","priceChangePercent":"0","count":1}
])";
// The change is a fraction here, where Binance's 1.5 is already a percentage. BTCUSDT has a
// different price from Binance's, so the merged entry shows whose row won.
constexpr std::string_view bybit_tickers = R"({"result":{"list":[
  {"symbol":"BTCUSDT","lastPrice":"49999","price24hPcnt":"0.01","turnover24h":"1"},
  {"symbol":"ABC_USDT","lastPrice":"2","price24hPcnt":"-0.0123","turnover24h":"500"},
  {"symbol":"XYZUSDC","lastPrice":"2","price24hPcnt":"0","turnover24h":"500"}
]}})";
// Volume and change are worked out for these rows: volCcy24h times last, and the move from open24h
// to last in percent. The first row's open of 0 would otherwise be a division by zero.
constexpr std::string_view okx_tickers = R"({"data":[
  {"instId":"US500-USDT-SWAP","last":"6000","open24h":"0","volCcy24h":"10"},
  {"instId":"US100-USDT-SWAP","last":"5000.5","open24h":"5000","volCcy24h":"2"},
  {"instId":"BTC-USDT-SWAP","last":"1","open24h":"1","volCcy24h":"1"}
]})";

// Answers each source by its host; a source named in `failing` answers an error.
class Sources {
public:
  // The answer function holds this object's address, so a Sources must stay where it was built. It
  // reads bodies and failing when a request arrives, which lets a test change them between two
  // calls of list().
  Sources() {
    rest->answer([this](const std::string& url, std::size_t) -> adapters::JsonAnswer {
      // The first key, in map order, that occurs in the URL decides the answer. A name in failing
      // must be spelt exactly as its key in bodies, because the key is looked up there and not the
      // URL.
      for (const auto& [part, body] : bodies) {
        if (url.find(part) != std::string::npos) {
          if (failing.contains(part)) {
            return std::unexpected(std::string("HTTP 500"));
          }
          return parse(body);
        }
      }
      return std::unexpected(std::string("unexpected ") + url);
    });
  }

  // Cache, learnt classes and clock belong to the object, so a second call sees what the first one
  // left behind.
  std::expected<boost::json::value, std::string> list() {
    return kestrune::testing::run_co(
        build_market_list({.rest = *rest, .cache = cache, .classes = classes, .clock = clock}), std::chrono::seconds(10));
  }
  std::size_t asked(std::string_view part) const {
    std::size_t count = 0;
    for (const auto& request : rest->requests()) {
      count += request.url.find(part) != std::string::npos ? 1 : 0;
    }
    return count;
  }
  // The entry of a symbol, or null.
  static boost::json::value market(const boost::json::value& list, std::string_view symbol) {
    for (const auto& entry : list.as_array()) {
      if (entry.at("symbol").as_string() == symbol) {
        return entry;
      }
    }
    // This becomes a JSON null, on which at("venue") and the like throw, so a missing symbol fails
    // the test instead of passing unnoticed.
    return nullptr;
  }

  // The Binance key includes the path, so it matches the ticker request and not just the host. By
  // default exchangeInfo lists no symbols, so no class is learnt from it.
  std::map<std::string, std::string> bodies{{"fapi.binance.com/fapi/v1/ticker/24hr", std::string(binance_tickers)},
                                            {"api.bybit.com", std::string(bybit_tickers)},
                                            {"www.okx.com", std::string(okx_tickers)},
                                            {"exchangeInfo", R"({"symbols":[]})"}};
  std::set<std::string> failing;
  std::shared_ptr<fakes::RecordingRest> rest = std::make_shared<fakes::RecordingRest>();
  hub::JsonCache cache;
  types::TradfiCache classes;
  types::ManualClock clock{1'700'000'000'000};
};

// The merged volumes are 9000000, 10 × 6000 = 60000, 2 × 5000.5 = 10001, 500 and 0, which gives
// the order expected below.
TEST(MarketList, MergesTheThreeVenues) {
  Sources sources;
  const auto list = sources.list();
  ASSERT_TRUE(list) << list.error();
  std::vector<std::string> symbols;
  for (const auto& entry : list->as_array()) {
    symbols.emplace_back(entry.at("symbol").as_string());
  }
  // Largest volume first; the dated and underscored Binance symbols and Bybit's USDC market are left out.
  EXPECT_EQ(symbols, (std::vector<std::string>{"BTCUSDT", "US500USDT", "US100USDT", "ABC_USDT", "JUNKUSDT"}));

  const auto btc = Sources::market(*list, "BTCUSDT");
  // The whole entry is compared, so the price of 50000 also proves that Binance's row beat Bybit's
  // 49999 and OKX's 1.
  EXPECT_EQ(btc, parse(R"({"symbol":"BTCUSDT","base":"BTC","price":50000.0,"change":1.5,"volume":9000000.0,
                           "trades":1234.0,"venue":"binance","class":"crypto"})"));
  // Bybit's own ABC_USDT enters without a trade count; its change is 100 × the text -0.0123.
  const auto abc = Sources::market(*list, "ABC_USDT");
  EXPECT_EQ(abc.at("venue"), "bybit");
  EXPECT_FALSE(abc.as_object().contains("trades"));
  EXPECT_NEAR(abc.at("change").as_double(), -1.23, 1e-9);
  // A price text that does not parse and a missing volume read as 0.
  const auto junk = Sources::market(*list, "JUNKUSDT");
  // Boost.JSON holds the integer 0 and the double 0.0 to be different values, so this also checks
  // that the number is a double.
  EXPECT_EQ(junk.at("price"), parse("0.0"));
  EXPECT_EQ(junk.at("volume"), parse("0.0"));

  const auto us500 = Sources::market(*list, "US500USDT");
  EXPECT_EQ(us500.at("change"), parse("0.0"));  // open24h 0
  EXPECT_EQ(us500.at("base"), "US500");
  EXPECT_EQ(us500.at("venue"), "okx");
  EXPECT_EQ(us500.at("class"), "index");
  EXPECT_EQ(us500.at("volume"), parse("60000.0"));
  // (5000.5 - 5000) / 5000 × 100 = 0.01, compared with a tolerance because the division is not
  // exact in binary.
  EXPECT_NEAR(Sources::market(*list, "US100USDT").at("change").as_double(), 0.01, 1e-9);
}

// A list aged 19999 ms is still served from the cache; at exactly 20000 ms the three tickers are
// asked again.
TEST(MarketList, ServedFromTheCacheForTwentySeconds) {
  Sources sources;
  ASSERT_TRUE(sources.list());
  EXPECT_EQ(sources.asked("ticker/24hr"), 1U);
  sources.clock.advance(19999);
  ASSERT_TRUE(sources.list());
  EXPECT_EQ(sources.asked("ticker/24hr"), 1U);
  sources.clock.advance(1);
  ASSERT_TRUE(sources.list());
  EXPECT_EQ(sources.asked("ticker/24hr"), 2U);
  EXPECT_EQ(sources.asked("api.bybit.com"), 2U);
  EXPECT_EQ(sources.asked("www.okx.com"), 2U);
}

// The exchangeInfo source keeps answering here, yet the result is an error: only the tickers count
// as sources of the list.
TEST(MarketList, AllSourcesFailingIsAnErrorEvenWithAStaleList) {
  Sources sources;
  ASSERT_TRUE(sources.list());
  sources.clock.advance(20000);
  sources.failing = {"fapi.binance.com/fapi/v1/ticker/24hr", "api.bybit.com", "www.okx.com"};
  EXPECT_EQ(sources.list(), std::unexpected(std::string(market_list_unavailable_text)));
  // Binance failing alone still gives the others.
  sources.failing = {"fapi.binance.com/fapi/v1/ticker/24hr"};
  // The clock has not moved since the error, so this also shows that a failed build is not kept as
  // the answer for the next 20 seconds.
  const auto list = sources.list();
  ASSERT_TRUE(list);
  EXPECT_EQ(Sources::market(*list, "BTCUSDT").at("venue"), "bybit");
}

TEST(MarketList, ClassesAreLearntHourlyWithTheIndexesAsFallback) {
  Sources sources;
  sources.bodies["exchangeInfo"] =
      R"({"symbols":[{"symbol":"BTCUSDT","contractType":"TRADIFI_PERPETUAL","underlyingType":"COMMODITY"}]})";
  // The body set above stays hidden while its key is listed here; clearing failing later is what
  // lets the classes be learnt.
  sources.failing = {"exchangeInfo"};
  auto list = sources.list();
  ASSERT_TRUE(list);
  EXPECT_EQ(sources.asked("exchangeInfo"), 1U);
  EXPECT_EQ(Sources::market(*list, "US100USDT").at("class"), "index");
  // Still nothing learnt: the next uncached list asks again.
  sources.clock.advance(20000);
  sources.failing.clear();
  list = sources.list();
  ASSERT_TRUE(list);
  EXPECT_EQ(sources.asked("exchangeInfo"), 2U);
  // Learnt now: not asked again within the hour.
  sources.clock.advance(20000);
  // The 20 seconds have made the list itself stale, so it is built anew and would ask for the
  // classes again if they were not remembered.
  ASSERT_TRUE(sources.list());
  EXPECT_EQ(sources.asked("exchangeInfo"), 2U);
}

using MarketListCommand = testing::HubCommands;

// With Bybit alone answering, ABC_USDT leads with a volume of 500 against 1 for BTCUSDT, and
// XYZUSDC is left out.
TEST_F(MarketListCommand, AnswersThroughTheDispatcher) {
  rig.rest().answer([](const std::string& url, std::size_t) -> adapters::JsonAnswer {
    if (url.find("api.bybit.com/v5/market/tickers?category=linear") != std::string::npos) {
      return parse(bybit_tickers);
    }
    return std::unexpected(std::string("HTTP 500"));
  });
  const auto list = value("list_markets");
  ASSERT_TRUE(list.is_array());
  EXPECT_EQ(list.at(0).at("symbol"), "ABC_USDT");
  // The requests had their weights on their venues' budgets.
  const auto requests = rig.rest().requests();
  // Venue, URL and weight must all match. The request is found although it was answered with an
  // error.
  EXPECT_NE(std::ranges::find(requests, fakes::RestRequest{types::VenueId::binance,
                                                           "https://fapi.binance.com/fapi/v1/ticker/24hr", 40}),
            requests.end());
  EXPECT_NE(std::ranges::find(requests, fakes::RestRequest{types::VenueId::okx,
                                                           "https://www.okx.com/api/v5/market/tickers?instType=SWAP", 1}),
            requests.end());
}

}  // namespace
}  // namespace kestrune::commands
