// Market capitalisations from scripted CoinGecko pages kept a day in a real store, and the guarded JSON fetch
// through the dispatcher.
#include "commands/market_caps.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "commands/hub_commands.hpp"
#include "store/store.hpp"
#include "support/run_co.hpp"
#include "support/temp_dir.hpp"

namespace kestrune::commands {
namespace {

using boost::json::parse;

// The manual clock's reading in Unix milliseconds; the fixture's tests set the age of a stored
// record by subtracting from it.
constexpr std::int64_t caps_now = 1'700'000'000'000;

// Runs read_market_caps against a real store in a temporary directory, with scripted pages in
// place of the network and a clock that stands still.
class MarketCaps : public ::testing::Test {
protected:
  // Blocks until the coroutine has its result, so the local `get` and the fixture outlive every
  // request made through them.
  boost::json::value caps() {
    const JsonGet get = [this](std::string url) { return answer(std::move(url)); };
    return kestrune::testing::run_co(read_market_caps(*store, get, clock), std::chrono::seconds(10));
  }
  // Pages are handed out by call order, not by the page number in the url. The url is recorded
  // first, so failed requests count too; a call past the end of `pages` fails like an empty entry.
  boost::asio::awaitable<adapters::JsonAnswer> answer(std::string url) {
    urls.push_back(url);
    const auto page = urls.size();
    if (page > pages.size() || pages[page - 1].empty()) {
      co_return std::unexpected(std::string("HTTP 429"));
    }
    co_return parse(pages[page - 1]);
  }
  // Doubled braces are fmt escapes: ts 5 stores {"data":{"OLD":1},"ts":5}.
  void store_record(std::int64_t ts) {
    store->kv_set("mcaps", fmt::format(R"({{"data":{{"OLD":1}},"ts":{}}})", ts));
  }

  // Declared before the store, so it is destroyed after it and the directory outlasts this handle
  // to the database.
  kestrune::testing::TempDir dir;
  std::shared_ptr<store::Store> store = store::open_store(dir / "market.db").value();
  types::ManualClock clock{caps_now};
  std::vector<std::string> pages;  // "" fails that page
  std::vector<std::string> urls;
};

TEST_F(MarketCaps, PagesAreReadUntilOneFails) {
  // Symbols are upper-cased and the first one wins: uni's 50 on page one beats UNI's 7 on page
  // two. An empty symbol is dropped, a missing cap becomes null.
  pages = {R"([{"symbol":"btc","market_cap":1000},{"symbol":"uni","market_cap":50},{"symbol":"","market_cap":1}])",
           R"([{"symbol":"UNI","market_cap":7},{"symbol":"nocap"}])", ""};
  EXPECT_EQ(caps(), parse(R"({"BTC":1000,"UNI":50,"NOCAP":null})"));
  // The third page failed: the fourth is not asked.
  EXPECT_EQ(urls, (std::vector<std::string>{
                      "https://api.coingecko.com/api/v3/coins/markets?vs_currency=usd&order=market_cap_desc&per_page=250&page=1",
                      "https://api.coingecko.com/api/v3/coins/markets?vs_currency=usd&order=market_cap_desc&per_page=250&page=2",
                      "https://api.coingecko.com/api/v3/coins/markets?vs_currency=usd&order=market_cap_desc&per_page=250&page=3"}));
  // What was read before the failure is stored under the clock's time. Both sides are parsed, so
  // member order does not matter.
  EXPECT_EQ(parse(*store->kv_get("mcaps")), parse(fmt::format(R"({{"data":{{"BTC":1000,"NOCAP":null,"UNI":50}},"ts":{}}})", caps_now)));
}

TEST_F(MarketCaps, AStoredMapIsFreshForADay) {
  struct Case {
    const char* name;
    std::int64_t age;
    bool fetched;
  };
  // A day is 24 * 60 * 60 * 1000 = 86400000 ms, and a record exactly that old is fetched again.
  // Age -5000 puts ts five seconds ahead of the clock.
  const Case cases[] = {
      {"just under a day", 86399999, false},
      {"a day", 86400000, true},
      {"from the future", -5000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // answer() picks its page by the size of `urls`, and leftovers from the "a day" case would
    // make the next one look fetched.
    urls.clear();
    pages = {R"([{"symbol":"eth","market_cap":3}])", "[]", "[]", "[]"};
    store_record(caps_now - c.age);
    const auto answer = caps();
    EXPECT_EQ(!urls.empty(), c.fetched);
    EXPECT_EQ(answer, c.fetched ? parse(R"({"ETH":3})") : parse(R"({"OLD":1})"));
  }
}

TEST_F(MarketCaps, AFailedFetchFallsBackToWhatIsStored) {
  // One failing entry serves all three calls, since later requests fall past the end of `pages`.
  pages = {""};
  // Nothing stored, or a text that is no JSON: an empty map.
  EXPECT_EQ(caps(), parse("{}"));
  store->kv_set("mcaps", "{not json");
  EXPECT_EQ(caps(), parse("{}"));
  // A stale record is answered as it is and left as it was.
  store_record(caps_now - 2 * 86400000);
  // The raw text is compared, so a renewed ts would show as well.
  const auto before = store->kv_get("mcaps");
  EXPECT_EQ(caps(), parse(R"({"OLD":1})"));
  EXPECT_EQ(store->kv_get("mcaps"), before);
}

using CapsAndFetchCommands = testing::HubCommands;

TEST_F(CapsAndFetchCommands, CommandsAnswerThroughTheDispatcher) {
  rig.hub().store()->kv_set("mcaps", fmt::format(R"({{"data":{{"BTC":1}},"ts":{}}})", rig.now_ms()));
  EXPECT_EQ(call("market_caps"), R"({"BTC":1})");
  // Refused addresses send nothing; their texts reach the page unchanged.
  struct Case {
    boost::json::value url;
    const char* want;
  };
  // The third path resolves to /api/v3/ticker/24hr and gets the same text as a foreign host; the
  // number already fails as an argument.
  const Case cases[] = {
      {"https://example.com/api/v3/ping", "error: host not allowed"},
      {"http://fapi.binance.com/fapi/v1/klines", "error: url not allowed"},
      {"https://fapi.binance.com/fapi/../api/v3/ticker/24hr", "error: host not allowed"},
      {5, "error: invalid args `url` for command `fetch_json`: invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(boost::json::serialize(c.url));
    EXPECT_EQ(call("fetch_json", boost::json::object{{"url", c.url}}), c.want);
  }
  EXPECT_TRUE(call("fetch_json", boost::json::object{{"url", "not a url"}}).starts_with("error: bad url: "));
}

}  // namespace
}  // namespace kestrune::commands
