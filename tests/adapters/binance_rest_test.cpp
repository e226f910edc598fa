/*
 * Runs the REST operations of BinanceAdapter against a recording fake, so both the requests sent
 * and the values made from the answers can be checked. A test sets an answer function that gets
 * the URL and the index of the request, runs one operation to its end, then inspects the result
 * and the recorded requests. Much of the work concerns paging: open interest history walks back in
 * time, trades walk forward by id, and both have a page cap. A failed request normally fails the
 * whole operation; positioning is the exception.
 */
#include "adapters/binance/binance_adapter.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fakes/recording_rest.hpp"
#include "support/rest_rig.hpp"

namespace kestrune::adapters::binance_rest_test {
namespace {

namespace json = boost::json;
using fakes::RecordingRest;
using fakes::RestRequest;
using types::VenueId;

constexpr std::string_view futures = "https://fapi.binance.com";
constexpr std::string_view spot_host = "https://api.binance.com";

using testing::run;

// Aggregate-trade rows with consecutive ids, one millisecond apart.
json::array agg_rows(std::int64_t first_id, std::size_t count, std::int64_t first_ts = 1000) {
  json::array rows;
  for (std::size_t index = 0; index < count; ++index) {
    // First ids may be negative, as with -499 below. The index is made signed before it is added,
    // since mixing in an unsigned value would turn the sum unsigned.
    const auto offset = static_cast<std::int64_t>(index);
    rows.push_back(json::object{{"a", first_id + offset}, {"p", "10.5"}, {"q", "2"}, {"T", first_ts + offset},
                                {"m", true}});
  }
  return rows;
}

using Rig = testing::RestRig<BinanceAdapter>;

// Every operation asks the address and weight of its endpoint, on the Binance budget.
TEST(BinanceRest, AddressesAndWeights) {
  // The results are thrown away because the recorded requests are what is compared, including
  // their order.
  Rig rig;
  const auto now = rig.clock.now_ms();
  (void)run(rig.adapter.klines("BTCUSDT", "1m", 1, 2));
  (void)run(rig.adapter.spot_klines("BTCUSDT", "1h", 3, 4));
  (void)run(rig.adapter.open_interest("BTCUSDT"));
  (void)run(rig.adapter.funding("BTCUSDT"));
  (void)run(rig.adapter.funding_history("BTCUSDT", 200));
  (void)run(rig.adapter.oi_history("BTCUSDT"));
  (void)run(rig.adapter.meta(false, "BTCUSDT"));
  (void)run(rig.adapter.meta(true, "BTCUSDT"));
  (void)run(rig.adapter.recent_trades(false, "BTCUSDT", 0, 55));
  (void)run(rig.adapter.recent_trades(true, "BTCUSDT", 0, 55));
  (void)run(rig.adapter.trades_between(false, "BTCUSDT", 10, 20, 5));
  // Eleven calls give twelve requests, because open_interest also fetches the premium index for
  // the mark price; the funding call then asks that same address itself. Open interest history
  // starts its first page at the clock's present time. Spot has its own page sizes and weights:
  // klines ask for 1000 rows instead of 1500, and aggregate trades weigh 4 instead of 20.
  const std::vector<RestRequest> want{
      {VenueId::binance, fmt::format("{}/fapi/v1/klines?symbol=BTCUSDT&interval=1m&startTime=1&endTime=2&limit=1500", futures), 10},
      {VenueId::binance, fmt::format("{}/api/v3/klines?symbol=BTCUSDT&interval=1h&startTime=3&endTime=4&limit=1000", spot_host), 2},
      {VenueId::binance, fmt::format("{}/fapi/v1/openInterest?symbol=BTCUSDT", futures), 1},
      {VenueId::binance, fmt::format("{}/fapi/v1/premiumIndex?symbol=BTCUSDT", futures), 1},
      {VenueId::binance, fmt::format("{}/fapi/v1/premiumIndex?symbol=BTCUSDT", futures), 1},
      {VenueId::binance, fmt::format("{}/fapi/v1/fundingRate?symbol=BTCUSDT&limit=200", futures), 1},
      {VenueId::binance, fmt::format("{}/futures/data/openInterestHist?symbol=BTCUSDT&period=5m&limit=500&endTime={}", futures, now), 1},
      {VenueId::binance, fmt::format("{}/fapi/v1/exchangeInfo", futures), 10},
      {VenueId::binance, fmt::format("{}/api/v3/exchangeInfo?symbol=BTCUSDT", spot_host), 20},
      {VenueId::binance, fmt::format("{}/fapi/v1/aggTrades?symbol=BTCUSDT&startTime=55&limit=1000", futures), 20},
      {VenueId::binance, fmt::format("{}/api/v3/aggTrades?symbol=BTCUSDT&startTime=55&limit=1000", spot_host), 4},
      {VenueId::binance, fmt::format("{}/fapi/v1/aggTrades?symbol=BTCUSDT&startTime=10&endTime=20&limit=1000", futures), 20},
  };
  EXPECT_EQ(rig.rest->requests(), want);
}

TEST(BinanceRest, PositioningAsksFourSeriesAndZeroesAFailedOne) {
  Rig rig;
  // The answer depends on the URL and not on the request index, so the test holds in whatever
  // order the four series are asked.
  rig.rest->answer([](const std::string& url, std::size_t) -> JsonAnswer {
    if (url.find("takerlongshortRatio") != std::string::npos) {
      return std::unexpected(std::string("rate limited (binance)"));
    }
    // The order of the checks sorts the series: "global" gives 1.5, then "Position" gives 2.5, and
    // what is left, the top accounts, gives 3.5.
    const double ratio = url.find("global") != std::string::npos ? 1.5 : url.find("Position") != std::string::npos ? 2.5 : 3.5;
    // The first row has no time and is skipped; the service's and the documentation's forms both read.
    return json::array{json::object{{"longShortRatio", "9"}},
                       json::object{{"longShortRatio", fmt::format("{}", ratio)},
                                    {"timestamp", url.find("global") != std::string::npos ? json::value("1") : 1}}};
  });
  const auto point = run(rig.adapter.positioning("BTCUSDT"));
  // The result has two layers, success or error outside and an optional point inside, and both
  // must hold before the double dereference below.
  ASSERT_TRUE(point && *point);
  // The taker series failed, yet the point still exists with taker at 0. Its time is the clock's
  // and not the 1 sent in the rows.
  EXPECT_EQ(**point, (types::PositioningPoint{.ts = rig.clock.now_ms(), .gls = 1.5, .tpl = 2.5, .tal = 3.5, .taker = 0}));
  // Both lists are sorted before they are compared, so the test demands these four requests
  // without fixing their order.
  auto urls = rig.urls();
  std::ranges::sort(urls);
  std::vector<std::string> want;
  for (const auto* series : {"globalLongShortAccountRatio", "takerlongshortRatio", "topLongShortAccountRatio",
                             "topLongShortPositionRatio"}) {
    want.push_back(fmt::format("{}/futures/data/{}?symbol=BTCUSDT&period=5m&limit=1", futures, series));
  }
  std::ranges::sort(want);
  EXPECT_EQ(urls, want);
}

TEST(BinanceRest, SymbolsArePercentEncoded) {
  Rig rig;
  (void)run(rig.adapter.funding_history("BTC&limit=1", 5));
  // The symbol's own "limit=1" must stay inside the symbol value, leaving the real limit of 5 as
  // the sole one.
  EXPECT_EQ(rig.urls(), std::vector<std::string>{fmt::format("{}/fapi/v1/fundingRate?symbol=BTC%26limit%3D1&limit=5", futures)});
}

TEST(BinanceRest, KlineRows) {
  Rig rig;
  rig.rest->answer([](const std::string&, std::size_t) -> JsonAnswer {
    // Position 5 is the volume, 100, and position 9 the taker buy volume, 40. The unreadable texts
    // at positions 7, 10 and 11 must not disturb the rest of the row.
    return json::parse(R"([[600,"1.0","2.0","0.5","1.5","100",699,"x",5,"40","y","z"],[700,"1","1","1","1","1"],"odd"])");
  });
  const auto candles = run(rig.adapter.klines("BTCUSDT", "1m", 0, 1));
  ASSERT_TRUE(candles);
  ASSERT_EQ(candles->size(), 3U);
  EXPECT_EQ((*candles)[0].to_value(), (types::LiveCandle{600, 1, 2, 0.5, 1.5, 100, 40, 0, 0}.to_value()));
  EXPECT_EQ((*candles)[1].tb, 0) << "a six-element row has no taker volume";
  EXPECT_EQ((*candles)[2].to_value(), types::LiveCandle{}.to_value()) << "a row that is no array is all zeros";

  // An error document that arrives as a successful answer gives an empty list, whereas a failed
  // request, as in the next step, passes its own text on.
  rig.rest->answer([](const std::string&, std::size_t) -> JsonAnswer { return json::parse(R"({"code":-1121})"); });
  EXPECT_EQ(run(rig.adapter.spot_klines("BTCUSDT", "1m", 0, 1)).value().size(), 0U) << "an object answer is no candles";

  rig.rest->answer([](const std::string&, std::size_t) -> JsonAnswer { return std::unexpected(std::string("HTTP 400")); });
  EXPECT_EQ(run(rig.adapter.klines("BTCUSDT", "1m", 0, 1)).error(), "HTTP 400");
}

TEST(BinanceRest, OpenInterestIsBaseTimesMark) {
  Rig rig;
  // The question mark in the search text ends the path there, so the history endpoint
  // openInterestHist could not match. With 40 as base and a mark price of 2.5 the value in dollars
  // is 100.
  rig.rest->answer([](const std::string& url, std::size_t) -> JsonAnswer {
    return url.find("openInterest?") != std::string::npos ? json::parse(R"({"openInterest":"40"})")
                                                          : json::parse(R"({"markPrice":"2.5"})");
  });
  const auto point = run(rig.adapter.open_interest("BTCUSDT"));
  ASSERT_TRUE(point);
  EXPECT_EQ(point->base, 40);
  EXPECT_EQ(point->usd, 100);
  EXPECT_EQ(point->ts, rig.clock.now_ms());
  EXPECT_EQ(point->symbol, "BTCUSDT");

  // The base amount alone is not enough: when the mark price request fails, the operation returns
  // that error and no point with a value of 0.
  rig.rest->answer([](const std::string& url, std::size_t) -> JsonAnswer {
    if (url.find("premiumIndex") != std::string::npos) {
      return std::unexpected(std::string("server error 503"));
    }
    return json::parse(R"({"openInterest":"40"})");
  });
  EXPECT_EQ(run(rig.adapter.open_interest("BTCUSDT")).error(), "server error 503");

  // The two requests run one after the other, so a failure of the first saves the second.
  Rig failing;
  failing.rest->answer([](const std::string&, std::size_t) -> JsonAnswer { return std::unexpected(std::string("down")); });
  EXPECT_EQ(run(failing.adapter.open_interest("BTCUSDT")).error(), "down");
  EXPECT_EQ(failing.rest->requests().size(), 1U) << "no premium-index request after the first failed";
}

TEST(BinanceRest, FundingNowAndPast) {
  Rig rig;
  rig.rest->answer([](const std::string& url, std::size_t) -> JsonAnswer {
    if (url.find("premiumIndex") != std::string::npos) {
      return json::parse(R"({"lastFundingRate":"0.0001","nextFundingTime":1700000100000,"markPrice":"50000.5","indexPrice":"50001"})");
    }
    // The second row has no rate and sends its time as text. It must still come back as a row with
    // time 20, so incomplete history rows are not dropped.
    return json::parse(R"([{"fundingTime":10,"fundingRate":"0.0002","markPrice":"3"},{"fundingTime":"20"}])");
  });
  const auto now = run(rig.adapter.funding("BTCUSDT"));
  ASSERT_TRUE(now);
  EXPECT_EQ(now->to_value(), (types::FundingPoint{rig.clock.now_ms(), VenueId::binance, "BTCUSDT", 0.0001,
                                                 1700000100000, 0.0001, 8, 50000.5, 50001}
                                  .to_value()));
  // A past point has no next funding time and no index price, so both are 0, and the optional rate
  // that the current reading fills stays empty.
  const auto past = run(rig.adapter.funding_history("BTCUSDT", 2));
  ASSERT_TRUE(past);
  ASSERT_EQ(past->size(), 2U);
  EXPECT_EQ((*past)[0].to_value(),
            (types::FundingPoint{10, VenueId::binance, "BTCUSDT", 0.0002, 0, std::nullopt, 8, 3, 0}.to_value()));
  EXPECT_EQ((*past)[1].ts, 20);
}

// Builds a page with the newest row first and steps of 300000 ms, which is the five minutes of the
// period asked for.
json::array oi_rows(std::int64_t newest_ts, std::size_t count) {
  json::array rows;
  for (std::size_t index = 0; index < count; ++index) {
    rows.push_back(json::object{{"timestamp", newest_ts - static_cast<std::int64_t>(index) * 300000},
                                {"sumOpenInterest", "2"}, {"sumOpenInterestValue", "20"}});
  }
  return rows;
}

// The 8 is the length of "endTime=", and the conversion stops at the first character that is no
// digit. The URL must contain that parameter.
std::int64_t end_time_of(const std::string& url) {
  return std::stoll(url.substr(url.find("endTime=") + 8));
}

// Pages go back from now: the next page ends 1 ms before the oldest row; a short page or the 18th ends it.
TEST(BinanceRest, OpenInterestHistoryPaging) {
  Rig rig;
  const auto now = rig.clock.now_ms();
  // Each page's newest row falls exactly on the end time asked for. Two full pages of 500 make the
  // adapter go on, and the third with 399 rows stops it.
  rig.rest->answer([](const std::string& url, std::size_t index) -> JsonAnswer {
    return oi_rows(end_time_of(url), index < 2 ? 500 : 399);
  });
  auto points = run(rig.adapter.oi_history("BTCUSDT"));
  ASSERT_TRUE(points);
  const auto urls = rig.urls();
  ASSERT_EQ(urls.size(), 3U);
  EXPECT_EQ(end_time_of(urls[0]), now);
  // The oldest of 500 rows lies 499 steps back, 149700000 ms before now. Without the extra 1 ms
  // that row would come again at the head of the next page.
  EXPECT_EQ(end_time_of(urls[1]), now - 499 * 300000 - 1);
  EXPECT_EQ(points->size(), 500U + 500U + 399U);
  EXPECT_TRUE(std::ranges::is_sorted(*points, {}, &types::OiPoint::ts)) << "newest-first pages come out oldest first";
  EXPECT_EQ(points->front().usd, 20);

  // The fake never runs short, so the page cap alone ends the loop: 18 pages of 500 rows are 9000
  // points.
  Rig capped;
  capped.rest->answer([](const std::string& url, std::size_t) -> JsonAnswer { return oi_rows(end_time_of(url), 500); });
  EXPECT_EQ(run(capped.adapter.oi_history("BTCUSDT"))->size(), 18U * 500U);
  EXPECT_EQ(capped.rest->requests().size(), 18U);

  // The first page arrives and the second fails. The 500 points already read are not handed out,
  // so a caller cannot take part of the history for the whole.
  Rig failing;
  failing.rest->answer([](const std::string& url, std::size_t index) -> JsonAnswer {
    if (index == 1) {
      return std::unexpected(std::string("rate limited (418)"));
    }
    return oi_rows(end_time_of(url), 500);
  });
  EXPECT_EQ(run(failing.adapter.oi_history("BTCUSDT")).error(), "rate limited (418)");

  // An object instead of a list counts as a page without rows, which ends the paging with an empty
  // result and no error.
  Rig empty;
  empty.rest->answer([](const std::string&, std::size_t) -> JsonAnswer { return json::object{}; });
  EXPECT_EQ(run(empty.adapter.oi_history("BTCUSDT"))->size(), 0U);
}

// Cuts off host and path so that the paging tables can list the parameters alone.
std::string query_of(const std::string& url) {
  return url.substr(url.find('?') + 1);
}

// One run of trades_after. An after_id of 0 starts by time instead of by id, and an until_id of 0
// means no upper bound. The pages are served in request order, queries holds the exact requests
// expected, and trades and last_id describe the joined result.
struct PagingCase {
  std::string_view name;
  std::int64_t after_id;
  std::int64_t until_id;
  std::vector<json::array> pages;
  std::vector<std::string> queries;
  std::size_t trades;
  std::int64_t last_id;
};

// In the first case the opening request goes by time and returns ids -499 to 500. The page is
// full, so the next asks fromId=501 and gets 501 to 510. Ten rows are a short page, which ends the
// reading at 1010 trades with 510 as the last id.
TEST(BinanceRest, TradesAfterPaging) {
  // The upper bound is exclusive: from 700 to 1699 with until_id 1200 the ids 700 to 1199 remain,
  // 500 trades, and no second page is asked. Rows without ids read as id 0, which gives no place
  // to go on from. In the repeated page case ids 50 to 1049 lead to fromId=1050; the same page
  // returns, the last id has not moved on, and reading stops with both copies kept, 2000 trades.
  const PagingCase cases[] = {
      {"by_time_then_by_id", 0, 0, {agg_rows(-499, 1000), agg_rows(501, 10)},
       {"symbol=BTCUSDT&startTime=77&limit=1000", "symbol=BTCUSDT&fromId=501&limit=1000"}, 1010, 510},
      {"after_id_never_sends_time", 700, 0, {agg_rows(700, 5)}, {"symbol=BTCUSDT&fromId=700&limit=1000"}, 5, 704},
      {"until_id_stops_and_trims", 700, 1200, {agg_rows(700, 1000), agg_rows(1700, 1000)},
       {"symbol=BTCUSDT&fromId=700&limit=1000"}, 500, 1199},
      {"short_page_stops", 1, 0, {agg_rows(1, 999), agg_rows(1000, 1000)}, {"symbol=BTCUSDT&fromId=1&limit=1000"}, 999, 999},
      {"rows_without_ids_stop", 0, 0, {json::array(1000, json::object{{"p", "1"}})},
       {"symbol=BTCUSDT&startTime=77&limit=1000"}, 1000, 0},
      {"repeated_page_stops", 100, 0, {agg_rows(50, 1000), agg_rows(50, 1000), agg_rows(50, 1000)},
       {"symbol=BTCUSDT&fromId=100&limit=1000", "symbol=BTCUSDT&fromId=1050&limit=1000"}, 2000, 1049},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Rig rig;
    // Requests beyond the prepared pages get an empty list, so one request too many shows up as an
    // extra query in the comparison.
    rig.rest->answer([&](const std::string&, std::size_t index) -> JsonAnswer {
      return index < test.pages.size() ? json::value(test.pages[index]) : json::value(json::array{});
    });
    // The start time 77 is passed in all cases, but it appears in the query only where after_id is
    // 0.
    const auto trades = run(rig.adapter.trades_after(false, "BTCUSDT", test.after_id, 77, test.until_id));
    ASSERT_TRUE(trades);
    std::vector<std::string> queries;
    for (const auto& url : rig.urls()) {
      queries.push_back(query_of(url));
    }
    EXPECT_EQ(queries, test.queries);
    EXPECT_EQ(trades->size(), test.trades);
    EXPECT_EQ(trades->back().id, test.last_id);
  }
}

TEST(BinanceRest, TradesAfterStopsAtThirtyPagesAndFailsWhole) {
  Rig rig;
  // Gives a full page from whatever id is asked; the first request has no fromId and starts at 1.
  // With no short page the cap ends the loop, after 30 pages of 1000 rows.
  rig.rest->answer([](const std::string& url, std::size_t) -> JsonAnswer {
    const auto from = url.find("fromId=") == std::string::npos ? 1 : std::stoll(url.substr(url.find("fromId=") + 7));
    return agg_rows(from, 1000);
  });
  EXPECT_EQ(run(rig.adapter.recent_trades(true, "ETHUSDT", 0, 5))->size(), 30000U);
  EXPECT_EQ(rig.rest->requests().size(), 30U);
  EXPECT_EQ(rig.rest->requests().front().weight, 4);

  Rig failing;
  // The error on the second page discards the thousand trades of the first, and its text reaches
  // the caller unchanged.
  failing.rest->answer([](const std::string&, std::size_t index) -> JsonAnswer {
    if (index == 1) {
      return std::unexpected(std::string("HTTP 400 for x: y"));
    }
    return agg_rows(1, 1000);
  });
  EXPECT_EQ(run(failing.adapter.trades_after(false, "BTCUSDT", 0, 0, 0)).error(), "HTTP 400 for x: y");
}

TEST(BinanceRest, AggTradeRowsReadLeniently) {
  Rig rig;
  rig.rest->answer([](const std::string&, std::size_t) -> JsonAnswer {
    // The element 7 is no object but still becomes a trade with zeros, a symbol and a venue, so
    // the count stays 3. Its side is 0, like that of the row whose "m" is the text "true"; the
    // JSON true of the first row gives side 1.
    return json::parse(R"([{"a":5,"p":"1.5","q":"2","T":9,"m":true},{"a":6,"p":1,"q":1,"T":"10","m":"true"},7])");
  });
  const auto trades = run(rig.adapter.recent_trades(false, "BTCUSDT", 0, 0));
  ASSERT_TRUE(trades);
  ASSERT_EQ(trades->size(), 3U);
  EXPECT_EQ((*trades)[0], (types::Trade{"BTCUSDT", 1.5, 2, 9, 5, false, 1, VenueId::binance}));
  EXPECT_EQ((*trades)[1].side, 0) << "only the JSON true means the buyer was the maker";
  EXPECT_EQ((*trades)[1].ts, 10);
  EXPECT_EQ((*trades)[2], (types::Trade{"BTCUSDT", 0, 0, 0, 0, false, 0, VenueId::binance}));
}

// The table's complete flag tells whether the range was read to its end. It turns false when the
// page limit stops the reading first.
TEST(BinanceRest, TradesBetweenCutsAtTheEndAndTellsCompleteness) {
  struct Case {
    std::string_view name;
    std::uint32_t page_limit;
    std::vector<json::array> pages;
    std::size_t trades;
    bool complete;
    std::size_t requests;
  };
  const std::int64_t to = 5000;
  // A first page ending exactly at 5000 does not prove the end, since more trades could share that
  // millisecond, so a second page is needed. In the second case times run from 4500 to 5499, and
  // the 501 rows up to 5000 stay. With a limit of 2 the last time reached is 2000, so the result
  // is incomplete, while a short page of 999 rows means there is nothing more. A limit of 0 sends
  // no request and cannot claim completeness.
  const Case cases[] = {
      // Rows 4001..5000 then 5001..: the row at exactly `to` belongs, the one after it ends the reading.
      {"cut_past_the_end", 5, {agg_rows(1, 1000, 4001), agg_rows(1001, 1000, 5001)}, 1000, true, 2},
      {"cut_inside_a_full_page", 5, {agg_rows(1, 1000, 4500)}, 501, true, 1},
      {"page_limit_reached", 2, {agg_rows(1, 1000, 1), agg_rows(1001, 1000, 1001)}, 2000, false, 2},
      {"short_page_is_the_end", 5, {agg_rows(1, 999, 1)}, 999, true, 1},
      {"no_pages_allowed", 0, {}, 0, false, 0},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Rig rig;
    // Past the prepared pages the fake gives an object, which holds no rows.
    rig.rest->answer([&](const std::string&, std::size_t index) -> JsonAnswer {
      return index < test.pages.size() ? json::value(test.pages[index]) : json::value(json::object{});
    });
    const auto page = run(rig.adapter.trades_between(false, "BTCUSDT", 1, to, test.page_limit));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->trades.size(), test.trades);
    EXPECT_EQ(page->complete, test.complete);
    EXPECT_EQ(rig.rest->requests().size(), test.requests);
    // The second page goes on by id, the last id 1000 plus 1, and carries neither a start nor an
    // end time. That is why the adapter must cut at the end time itself.
    if (rig.rest->requests().size() > 1) {
      EXPECT_EQ(query_of(rig.rest->requests()[1].url), "symbol=BTCUSDT&fromId=1001&limit=1000");
    }
  }
}

}  // namespace
}  // namespace kestrune::adapters::binance_rest_test
