// The recorder's market-wide lists, its single live reads and the daily cache, against the Binance fake on
// virtual time.
#include "bt/live/live_tickers.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include "adapters/binance/binance_tool_urls.hpp"
#include "bt/universe_rig.hpp"

namespace kestrune::bt::live_tickers_test {
namespace {

using Answer = std::expected<std::optional<boost::json::value>, std::string>;

// Gives the read the form of an expected, so that a finished call and an empty answer can be
// checked apart. Both arguments are taken by value and so live in the coroutine's frame while it
// is suspended.
boost::asio::awaitable<Answer> live_json(BinanceClient client, std::string url) {
  co_return co_await fetch_live_json(std::move(client), std::move(url));
}

// The symbols come in the map's own iteration order, and the comparisons with fixed lists below
// rest on that order.
std::vector<std::string> keys(const TickerMap& map) {
  std::vector<std::string> out;
  for (const auto& [symbol, row] : map) {
    out.push_back(symbol);
  }
  return out;
}

TEST(TickerMap, KeepsObjectsWithATextSymbol) {
  struct Case {
    const char* body;
    std::vector<std::string> symbols;
  };
  // A body that is no array gives an empty map rather than an error. Within an array, entries that
  // are no objects, or have a missing or non-text symbol, are skipped one by one and the rest are
  // kept.
  const Case cases[] = {
      {R"({"code":-1121,"msg":"Invalid symbol."})", {}},
      {"null", {}},
      {R"([{"symbol":"AUSDT"},{"symbol":5},{"lastPrice":"1"},[],"BUSDT",{"symbol":"CUSDT"}])", {"AUSDT", "CUSDT"}},
  };
  for (const auto& [body, symbols] : cases) {
    SCOPED_TRACE(body);
    EXPECT_EQ(keys(ticker_map(boost::json::parse(body))), symbols);
  }
  // When a symbol occurs twice the later row replaces the earlier one.
  const auto later = ticker_map(boost::json::parse(R"([{"symbol":"A","v":1},{"symbol":"A","v":2}])"));
  EXPECT_EQ(boost::json::serialize(later.at("A")), R"({"symbol":"A","v":2})");
}

TEST(DailyCache, AnswersOnlyOnItsDay) {
  DailyCache cache;
  const auto today = utc_day_number(1'767'222'000'000);
  // Day 20453 starts at 1,767,139,200,000 ms, so the given time is 23:00 on that day. The number
  // is rounded down; rounding to the nearest would give 20454.
  EXPECT_EQ(today, 20453);
  cache.put("AUSDT", "spot_1d", today - 1, boost::json::value(1));
  EXPECT_EQ(cache.get("AUSDT", "spot_1d", today), std::nullopt);
  EXPECT_EQ(cache.get("AUSDT", "spot_1d", today - 1), boost::json::value(1));
  // The new day overwrites the old entry for this symbol and kind, so asking for yesterday
  // afterwards finds nothing.
  cache.put("AUSDT", "spot_1d", today, boost::json::value(2));
  EXPECT_EQ(cache.get("AUSDT", "spot_1d", today), boost::json::value(2));
  EXPECT_EQ(cache.get("AUSDT", "spot_1d", today - 1), std::nullopt);
  // The symbol and the kind both belong to the key: a change in either one misses.
  EXPECT_EQ(cache.get("AUSDT", "fut_1d", today), std::nullopt);
  EXPECT_EQ(cache.get("BUSDT", "spot_1d", today), std::nullopt);
}

class LiveTickersTest : public ::testing::Test {
protected:
  testing::UniverseRig rig;
};

TEST_F(LiveTickersTest, ThreeListsByTheirSymbols) {
  // The second row has no symbol and must not appear in the futures map.
  rig.binance.set_tickers(R"([{"symbol":"AUSDT","quoteVolume":"1"},{"quoteVolume":"2"}])");
  rig.binance.server().on("/fapi/v1/premiumIndex", fakes::FakeReply{.body = R"([{"symbol":"AUSDT"}])"});
  rig.binance.server().on("/api/v3/ticker/24hr", fakes::FakeReply{.body = R"([{"symbol":"SUSDT"}])"});
  const auto tickers = rig.run(fetch_live_tickers(rig.binance_client));
  ASSERT_TRUE(tickers) << tickers.error();
  EXPECT_EQ(keys(tickers->futures), std::vector<std::string>{"AUSDT"});
  EXPECT_EQ(keys(tickers->premium), std::vector<std::string>{"AUSDT"});
  EXPECT_EQ(keys(tickers->spot), std::vector<std::string>{"SUSDT"});
  // One request per list: nothing is asked again or coin by coin.
  EXPECT_EQ(rig.binance.server().requests().size(), 3U);
}

TEST_F(LiveTickersTest, AnErrorObjectIsAnEmptyMapAndAFailureEndsTheCall) {
  rig.binance.set_tickers(R"({"code":-1000})");
  // The futures list before it answers with an error object under a good status, which does not
  // stop the call. The HTTP 400 does.
  rig.binance.server().on("/fapi/v1/premiumIndex", fakes::FakeReply{.status = 400, .body = R"({"code":-1})"});
  const auto failed = rig.run(fetch_live_tickers(rig.binance_client));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), R"(Binance HTTP 400 Bad Request: {"code":-1})");
  // The lists are read one after another, so the failure of the premium list ends the call before
  // spot is asked.
  EXPECT_EQ(rig.binance.count("/api/v3/ticker/24hr"), 0U);

  rig.binance.server().on("/fapi/v1/premiumIndex", fakes::FakeReply{.body = "[]"});
  rig.binance.server().on("/api/v3/ticker/24hr", fakes::FakeReply{.body = "[]"});
  const auto empty = rig.run(fetch_live_tickers(rig.binance_client));
  ASSERT_TRUE(empty) << empty.error();
  // The futures route still answers with the error object set at the start, so this map is empty
  // because of its shape, not because the list had no rows.
  EXPECT_TRUE(empty->futures.empty());
}

TEST_F(LiveTickersTest, ALiveReadFailsToNothing) {
  struct Case {
    fakes::FakeReply reply;
    std::optional<boost::json::value> expected;
  };
  const Case cases[] = {
      {{.body = R"({"openInterest":"5"})"}, boost::json::parse(R"({"openInterest":"5"})")},
      {{.status = 404, .body = "{}"}, std::nullopt},
      {{.status = 400, .body = R"({"code":-1121})"}, std::nullopt},
      {{.body = "null"}, std::nullopt},
      {{.body = "not json"}, std::nullopt},
  };
  // The first address is the open-interest read, the route scripted in the loop. Reordering the
  // addresses would send this test to another route.
  const auto url = adapters::binance_live_request_urls("AUSDT", "AUSDT")[0];
  for (const auto& [reply, expected] : cases) {
    SCOPED_TRACE(reply.body);
    rig.binance.server().on("/fapi/v1/openInterest", reply);
    const auto got = rig.run(live_json(rig.binance_client, url));
    // The call itself succeeds in each case; a failed read shows only as an absent value, so one
    // bad answer need not end the reading of a coin.
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, expected);
  }
}

TEST(LiveRequestUrls, TheElevenReadsOfACoin) {
  // The two markets may name a coin differently, so the symbols differ here: only the spot daily
  // klines take the second one.
  const auto urls = adapters::binance_live_request_urls("1000PEPEUSDT", "PEPEUSDT");
  // The limits count rows, not steps: 25 hourly open-interest rows span 24 hours, 22 funding rows
  // are the latest plus 21 earlier, which is 7 days at 8 hours each, and 8 daily rows are today
  // plus the seven days before.
  const std::array<std::string, 11> expected{
      "https://fapi.binance.com/fapi/v1/openInterest?symbol=1000PEPEUSDT",
      "https://fapi.binance.com/futures/data/globalLongShortAccountRatio?symbol=1000PEPEUSDT&period=5m&limit=1",
      "https://fapi.binance.com/futures/data/topLongShortAccountRatio?symbol=1000PEPEUSDT&period=5m&limit=1",
      "https://fapi.binance.com/futures/data/topLongShortPositionRatio?symbol=1000PEPEUSDT&period=5m&limit=1",
      "https://fapi.binance.com/futures/data/takerlongshortRatio?symbol=1000PEPEUSDT&period=5m&limit=1",
      "https://fapi.binance.com/futures/data/openInterestHist?symbol=1000PEPEUSDT&period=1h&limit=25",
      "https://fapi.binance.com/fapi/v1/fundingRate?symbol=1000PEPEUSDT&limit=22",
      "https://fapi.binance.com/futures/data/globalLongShortAccountRatio?symbol=1000PEPEUSDT&period=1h&limit=24",
      "https://fapi.binance.com/fapi/v1/klines?symbol=1000PEPEUSDT&interval=1h&limit=100",
      "https://api.binance.com/api/v3/klines?symbol=PEPEUSDT&interval=1d&limit=8",
      "https://fapi.binance.com/fapi/v1/klines?symbol=1000PEPEUSDT&interval=1d&limit=8",
  };
  EXPECT_EQ(urls, expected);
}

}  // namespace
}  // namespace kestrune::bt::live_tickers_test
