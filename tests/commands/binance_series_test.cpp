// The funding curve and the positioning series from scripted Binance pages, with their five-minute cache.
#include "commands/funding_curve.hpp"
#include "commands/positioning_series.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "commands/hub_commands.hpp"
#include "fakes/recording_rest.hpp"
#include "support/run_co.hpp"

namespace kestrune::commands {
namespace {

using boost::json::parse;

constexpr std::int64_t now = 1'700'000'000'000;
constexpr std::int64_t five_minutes = 300000;

// count klines ending at end, five minutes apart, each closing at premium (as text).
boost::json::array klines(std::size_t count, double premium, std::int64_t end = now) {
  // Oldest first: row n opens at end - (count - n) * 5 min, so 96 rows run from eight hours before
  // end to five minutes before it. Only the open time and the close at index 4 carry values.
  boost::json::array page;
  for (std::size_t n = 0; n < count; ++n) {
    const auto t = end - static_cast<std::int64_t>(count - n) * five_minutes;
    page.push_back(boost::json::array{t, "0", "0", "0", fmt::format("{}", premium), "0"});
  }
  return page;
}

class BinanceSeries : public ::testing::Test {
protected:
  std::expected<boost::json::value, std::string> curve() {
    return kestrune::testing::run_co(read_funding_curve(sources(), "BTCUSDT"), std::chrono::seconds(10));
  }
  boost::json::value positioning(std::int64_t tf_min, std::optional<std::int64_t> from = std::nullopt) {
    return kestrune::testing::run_co(read_positioning_series(sources(), "BTCUSDT", tf_min, from),
                                     std::chrono::seconds(10));
  }
  // Made anew for every read, because forget() puts a new cache object in the old one's place.
  BinanceSeriesSources sources() { return {.rest = *rest, .cache = *cache, .clock = clock}; }
  // Drops every kept answer.
  void forget() { cache.emplace(); }
  // The answers of the next requests, in order; empty pages after them.
  void pages(std::vector<adapters::JsonAnswer> answers) {
    // The fake counts requests over its whole life, so the script is indexed from the count at
    // this moment; that lets a test call pages() again later.
    const auto first = rest->requests().size();
    rest->answer([answers = std::move(answers), first](const std::string&, std::size_t index) {
      return index - first < answers.size() ? answers[index - first] : adapters::JsonAnswer(boost::json::array{});
    });
  }

  std::shared_ptr<fakes::RecordingRest> rest = std::make_shared<fakes::RecordingRest>();
  std::optional<hub::JsonCache> cache{std::in_place};
  types::ManualClock clock{now};
};

TEST_F(BinanceSeries, FundingRateOfEveryEightHourWindow) {
  struct Case {
    const char* name;
    double premium;
    double want_rate;
  };
  // The rate is the mean premium plus (0.0001 - mean) held within ±0.0005, in percent. For 0.0002
  // that is 0.0002 - 0.0001 = 0.0001, or 0.01; for 0.001 the -0.0009 is held to -0.0005, which
  // leaves 0.0005, or 0.05.
  const Case cases[] = {
      {"inside the clamp: the interest rate itself", 0.0002, 0.01},
      {"clamped from below", 0.001, 0.05},
      {"clamped from above", -0.001, -0.05},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Symbol and clock stay the same between cases, so without this the first case's answer would
    // come back from the cache.
    forget();
    // 96 five-minute closes make exactly one eight-hour window, whose point carries the open time
    // of its last kline.
    pages({klines(96, c.premium)});
    const auto points = curve();
    ASSERT_TRUE(points) << points.error();
    ASSERT_EQ(points->as_array().size(), 1U);
    EXPECT_EQ(points->at(0).at(0), parse(fmt::format("{}.0", now - five_minutes)));
    EXPECT_NEAR(points->at(0).at(1).as_double(), c.want_rate, 1e-12);
  }
  forget();
  // One close short of eight hours gives no point, and that is an empty curve, not an error.
  pages({klines(95, 0.0002)});
  EXPECT_EQ(curve(), parse("[]"));
}

TEST_F(BinanceSeries, FundingPagesBackUntilAShortPage) {
  pages({klines(1500, 0.0002), klines(800, 0.0002, now - 1500 * five_minutes)});
  const auto points = curve();
  ASSERT_TRUE(points);
  // The window slides by one kline: the first point needs 96 rows, so 2300 rows give 2205 points.
  EXPECT_EQ(points->as_array().size(), 2300U - 95U);
  const auto requests = rest->requests();
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_EQ(requests[0], (fakes::RestRequest{types::VenueId::binance,
                                             fmt::format("https://fapi.binance.com/fapi/v1/premiumIndexKlines?symbol="
                                                         "BTCUSDT&interval=5m&limit=1500&endTime={}",
                                                         now),
                                             10}));
  // The next page ends one millisecond before the oldest row already read, so no row arrives
  // twice.
  EXPECT_NE(requests[1].url.find(fmt::format("endTime={}", now - 1500 * five_minutes - 1)), std::string::npos);
  // Within five minutes the answer is kept; after them it is read again.
  clock.advance(five_minutes - 1);
  EXPECT_EQ(curve(), points);
  EXPECT_EQ(rest->requests().size(), 2U);
  // The answer is now exactly 300000 ms old, which already counts as expired; at 299999 it was
  // still served.
  clock.advance(1);
  pages({klines(1500, 0.0002), klines(800, 0.0002, now - 1500 * five_minutes)});
  ASSERT_TRUE(curve());
  EXPECT_EQ(rest->requests().size(), 4U);
}

TEST_F(BinanceSeries, AFailedFundingPageIsTheAnswerAndNothingIsKept) {
  pages({klines(1500, 0.0002), std::unexpected(std::string("rate limited (418)"))});
  EXPECT_EQ(curve(), std::unexpected(std::string("rate limited (418)")));
  pages({klines(999, 0.0002)});
  ASSERT_TRUE(curve());
  // A page of 999 is the last; the failed call above cached nothing.
  EXPECT_EQ(rest->requests().size(), 3U);
}

TEST_F(BinanceSeries, FundingClosesAreReadLeniently) {
  auto page = klines(96, 0.0002);
  page[0].as_array()[4] = 0.0002;  // a number instead of a text
  page[1].as_array()[4] = "n/a";   // counts as 0
  page[2] = "junk";                // time 0, premium 0: sorts first
  pages({page});
  const auto points = curve();
  ASSERT_TRUE(points);
  ASSERT_EQ(points->as_array().size(), 1U);
  // All 96 rows still count, or there would be no point. Two of them read as 0, so the mean is
  // 0.0002 * 94 / 96; it lies within the clamp, so it cancels out and 0.01 remains.
  EXPECT_NEAR(points->at(0).at(1).as_double(), (0.0002 * 94 / 96 + 0.0001 - 0.0002 * 94 / 96) * 100, 1e-12);
}

TEST(PositioningPeriod, LongestThatFitsTheTimeframe) {
  const std::pair<std::int64_t, std::string_view> cases[] = {
      {1, "5m"},   {4, "5m"},    {5, "5m"},   {14, "5m"},    {15, "15m"},  {59, "30m"},   {60, "1h"},
      {239, "2h"}, {240, "4h"}, {1439, "12h"}, {1440, "1d"}, {10080, "1d"}, {0, "5m"}, {-7, "5m"},
  };
  // The period is rounded down to one on offer: 59 minutes takes 30m, not 1h. Below five minutes,
  // zero and negatives included, it stays at 5m, and above a day at 1d.
  for (const auto& [tf_min, want] : cases) {
    SCOPED_TRACE(tf_min);
    EXPECT_EQ(positioning_period(tf_min).second, want);
  }
  EXPECT_EQ(positioning_period(1).first * 60000, 300000);
  EXPECT_EQ(positioning_period(1440).first * 60000, 86400000);
}

TEST_F(BinanceSeries, PositioningJoinsTheThreeSeries) {
  rest->answer([](const std::string& url, std::size_t) -> adapters::JsonAnswer {
    if (url.find("globalLongShortAccountRatio") != std::string::npos) {
      return parse(R"([{"timestamp":1000,"longShortRatio":"1.5"},{"timestamp":2000,"longShortRatio":"1.25"}])");
    }
    if (url.find("topLongShortAccountRatio") != std::string::npos) {
      return parse(R"([{"timestamp":2000,"longShortRatio":"0.5"},{"timestamp":3000,"longShortRatio":"9"}])");
    }
    // A failing series does not fail the call: its column is filled with zeros, and the joined
    // answer is cached all the same.
    return std::unexpected(std::string("HTTP 400 for x: unknown symbol"));
  });
  // Times only the top-trader series have make no row; a missing ratio is 0.
  EXPECT_EQ(positioning(60), parse(R"({"period_ms":3600000,"rows":[[1000,1.5,0.0,0.0],[2000,1.25,0.5,0.0]]})"));
  const auto requests = rest->requests();
  ASSERT_EQ(requests.size(), 3U);
  EXPECT_EQ(requests[0].url, fmt::format("https://fapi.binance.com/futures/data/globalLongShortAccountRatio?symbol="
                                         "BTCUSDT&period=1h&limit=500&endTime={}",
                                         now));
  // Kept per symbol, period and start day.
  EXPECT_EQ(positioning(60), parse(R"({"period_ms":3600000,"rows":[[1000,1.5,0.0,0.0],[2000,1.25,0.5,0.0]]})"));
  EXPECT_EQ(rest->requests().size(), 3U);
  // 240 minutes maps to another period, 4h, so the kept answer does not apply and all three series
  // are read again.
  positioning(240);
  EXPECT_EQ(rest->requests().size(), 6U);
}

TEST_F(BinanceSeries, PositioningPagesBackToItsStart) {
  // Full pages a day apart going back: paging stops once a page reaches back to from.
  rest->answer([](const std::string& url, std::size_t) -> adapters::JsonAnswer {
    const auto at = url.find("endTime=");
    const auto end = std::stoll(url.substr(at + 8));
    boost::json::array page;
    for (std::int64_t n = 0; n < 500; ++n) {
      // Newest first, each page starting one millisecond before its endTime, so there is always a
      // full page further back and only the reader's own limits end the paging.
      page.push_back(boost::json::object{{"timestamp", end - 1 - n * 300000}, {"longShortRatio", 1}});
    }
    return page;
  });
  const auto from = now - 3 * 86400000;
  positioning(5, from);
  // 500 five-minute points cover about 1.7 days: two pages per series reach back past from.
  EXPECT_EQ(rest->requests().size(), 6U);
  // Without from the series goes back at most 29 days, at most 12 pages per series.
  forget();
  // Twelve pages of about 1.7 days make some 21 days, so here the page limit is reached before the
  // 29 days.
  positioning(5);
  EXPECT_EQ(rest->requests().size(), 6U + 3U * 12U);
}

using BinanceSeriesCommands = testing::HubCommands;

TEST_F(BinanceSeriesCommands, SymbolsAreCheckedBeforeAnyRequest) {
  // Compared with the count so far and not with zero, since setting up the rig may already have
  // made requests.
  const auto before = rig.rest().requests().size();
  for (const auto* symbol : {"btcusdt", "BTC&x", "../", ""}) {
    SCOPED_TRACE(symbol);
    EXPECT_EQ(call("funding_curve", boost::json::object{{"symbol", symbol}}), "error: invalid symbol");
    EXPECT_EQ(call("positioning_series", boost::json::object{{"symbol", symbol}, {"tfMin", 5}}), "error: invalid symbol");
  }
  EXPECT_EQ(rig.rest().requests().size(), before);
  EXPECT_EQ(call("positioning_series", boost::json::object{{"symbol", "BTCUSDT"}, {"tfMin", "5"}}),
            "error: invalid args `tfMin` for command `positioning_series`: invalid type: string \"5\", expected i64");
  rig.rest().answer([](const std::string&, std::size_t) -> adapters::JsonAnswer { return boost::json::array{}; });
  // A null from reads as absent, and empty pages for all series still give a complete reply with
  // no rows.
  EXPECT_EQ(call("positioning_series", boost::json::object{{"symbol", "BTCUSDT"}, {"tfMin", 5}, {"from", nullptr}}),
            R"({"period_ms":300000,"rows":[]})");
  EXPECT_EQ(call("funding_curve", boost::json::object{{"symbol", "BTCUSDT"}}), "[]");
}

}  // namespace
}  // namespace kestrune::commands
