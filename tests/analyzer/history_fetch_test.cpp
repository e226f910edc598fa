/*
 * Checks how the fetch functions split a span of time into requests and what they return when a
 * request fails. Each test runs a coroutine to its end through the rig and then looks at both the
 * rows and the requests the history fake recorded. Spans are half-open, while the endTime sent is
 * inclusive and so lies one millisecond before the end. The series differ on failure: klines give
 * up everything and return an error, price klines keep the earlier pages, and futures data skips
 * the failed chunk. Scripted replies are used up in order, so the number and order of calls in a
 * test matter.
 */
#include "analyzer/history_fetch.hpp"

#include <fmt/format.h>

#include "analyzer/fetch_rig.hpp"
#include "types/time_units.hpp"

namespace kestrune::analyzer {
namespace {

using fakes::FakeReply;

using types::hour_ms;
using types::minute_ms;
// Three days before the fake's history ends.
constexpr std::int64_t t0 = testing::rig_start_ms - 3 * types::day_ms;
constexpr std::int64_t history_end = testing::rig_start_ms;

// A 400 is not retried, so one scripted copy fails exactly one page or chunk.
const FakeReply refused{.status = 400, .body = R"({"code":-1121,"msg":"Invalid symbol."})"};

class HistoryFetch : public testing::FetchRig {
protected:
  // Only this helper passes an error on. The others return plain lists, in which a failure looks
  // like missing rows, so their tests compare row counts or request counts. The step has to match
  // the interval's length.
  std::expected<std::vector<Kline>, std::string> klines(std::string symbol, std::string interval, std::int64_t step,
                                                        std::int64_t from, std::int64_t to, bool spot = false) {
    return run_co(fetch_klines(ctx, std::move(symbol), std::move(interval), step, from, to, spot));
  }
  std::vector<FuturesDataPoint> futures_data(std::string kind, std::int64_t from, std::int64_t to) {
    return run_co(fetch_futures_data(ctx, std::move(kind), "BTCUSDT", from, to));
  }
  std::vector<PricePoint> price_klines(std::string kind, std::int64_t from, std::int64_t to) {
    return run_co(fetch_price_klines(ctx, std::move(kind), "BTCUSDT", from, to));
  }
  // startTime and endTime of each request of the path, in order.
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges(std::string_view path) const {
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (const auto& target : fake.targets(path)) {
      const auto start = target.find("startTime=");
      const auto end = target.find("endTime=");
      // The offsets 10 and 8 are the lengths of "startTime=" and "endTime=", and stoll stops at
      // the & after the digits. Both parameters have to be present in the target, since the result
      // of find is not checked.
      out.emplace_back(std::stoll(target.substr(start + 10)), std::stoll(target.substr(end + 8)));
    }
    return out;
  }
};

TEST_F(HistoryFetch, KlinesPageOnFullPages) {
  const auto rows = klines("BTCUSDT", "1m", minute_ms, t0, t0 + 2500 * minute_ms);
  ASSERT_TRUE(rows.has_value()) << rows.error();
  ASSERT_EQ(rows->size(), 2500u);
  for (std::size_t index = 0; index < rows->size(); ++index) {
    // Checking each time against its index shows that the page joins at rows 1000 and 2000 neither
    // repeat nor lose a bar.
    ASSERT_EQ((*rows)[index].open_time, t0 + static_cast<std::int64_t>(index) * minute_ms);
  }
  EXPECT_DOUBLE_EQ(rows->back().close, fakes::binance_fake_close(rows->back().open_time));
  EXPECT_DOUBLE_EQ(rows->back().taker_buy_quote, 600);
  // Each page asks up to the same end; only the start moves, to one step after the last bar
  // received. The third page brings 500 of 1000 bars, which ends the fetch.
  const auto last = t0 + 2500 * minute_ms - 1;
  EXPECT_EQ(ranges("/fapi/v1/klines"), (std::vector<std::pair<std::int64_t, std::int64_t>>{
                                           {t0, last}, {t0 + 1000 * minute_ms, last}, {t0 + 2000 * minute_ms, last}}));
  EXPECT_NE(fake.targets("/fapi/v1/klines").front().find("symbol=BTCUSDT&interval=1m&"), std::string::npos);
  EXPECT_NE(fake.targets("/fapi/v1/klines").front().find("&limit=1000"), std::string::npos);
}

// The span reaches 500 minutes past the fake's history. A page of 1000 bars cannot show that the
// history is over, so a second request is needed and comes back empty; 999 bars are fewer than the
// limit and end the fetch at once.
TEST_F(HistoryFetch, AFullLastPageAsksOnceMore) {
  struct Case {
    std::string_view name;
    std::int64_t bars;  // before the end of the fake's history
    std::size_t requests;
  };
  for (const Case c : {Case{"full_page", 1000, 2}, Case{"short_page", 999, 1}}) {
    SCOPED_TRACE(c.name);
    // The fake keeps counting from one case to the next, so each case looks at the difference.
    const auto before = fake.count("/fapi/v1/klines");
    const auto rows = klines("BTCUSDT", "1m", minute_ms, history_end - c.bars * minute_ms, history_end + 500 * minute_ms);
    ASSERT_TRUE(rows.has_value()) << rows.error();
    EXPECT_EQ(rows->size(), static_cast<std::size_t>(c.bars));
    EXPECT_EQ(fake.count("/fapi/v1/klines") - before, c.requests);
  }
}

TEST_F(HistoryFetch, KlinesOfOtherIntervalsAndTheSpotMarket) {
  const auto hourly = klines("BTCUSDT", "1h", hour_ms, t0, t0 + 50 * hour_ms);
  ASSERT_TRUE(hourly.has_value());
  EXPECT_EQ(hourly->size(), 50u);
  EXPECT_EQ((*hourly)[1].open_time - (*hourly)[0].open_time, hour_ms);
  const auto spot = klines("BTCUSDT", "5m", 5 * minute_ms, t0, t0 + 100 * minute_ms, /*spot=*/true);
  ASSERT_TRUE(spot.has_value());
  EXPECT_EQ(spot->size(), 20u);
  // One request on each path shows that the spot flag changes the endpoint and that the hourly
  // fetch stayed on the futures one.
  EXPECT_EQ(fake.count("/api/v3/klines"), 1u);
  EXPECT_EQ(fake.count("/fapi/v1/klines"), 1u);
}

TEST_F(HistoryFetch, AFailedKlinePageFailsTheFetch) {
  // The first page is answered normally and the second is refused. Its 1000 good bars are dropped
  // with the error, and the third page is not requested.
  fake.script("/fapi/v1/klines", {refused}, /*after=*/1);
  const auto rows = klines("BTCUSDT", "1m", minute_ms, t0, t0 + 2500 * minute_ms);
  ASSERT_FALSE(rows.has_value());
  EXPECT_TRUE(rows.error().starts_with("HTTP 400 Bad Request for https://fapi.binance.com/fapi/v1/klines?")) << rows.error();
  EXPECT_EQ(fake.count("/fapi/v1/klines"), 2u);
}

// A symbol from the exchange's list goes into the query encoded, so it cannot add a parameter or a path.
TEST_F(HistoryFetch, HostileSymbolsAreEncoded) {
  // Left as it is, & would begin a new parameter and # would cut off the rest of the query. Dots
  // need no encoding, so "../x" becomes "..%2Fx". The long symbol shows that length alone does not
  // shorten or stop the request.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"A&B", "symbol=A%26B&interval=1m"},
      {"../x", "symbol=..%2Fx&interval=1m"},
      {"X USDT#", "symbol=X%20USDT%23&interval=1m"},
      {std::string(1000, 'A'), "symbol=" + std::string(1000, 'A') + "&interval=1m"},
  };
  for (const auto& [symbol, query] : cases) {
    SCOPED_TRACE(symbol.substr(0, 10));
    const auto rows = klines(symbol, "1m", minute_ms, t0, t0 + minute_ms);
    ASSERT_FALSE(rows.has_value());
    EXPECT_TRUE(rows.error().starts_with("HTTP 400")) << rows.error();
    const auto target = fake.targets("/fapi/v1/klines").back();
    // rfind with position 0 only matches at the very start, so this checks that the symbol left
    // the path unchanged.
    EXPECT_EQ(target.rfind("/fapi/v1/klines?", 0), 0u) << target;
    EXPECT_NE(target.find(query), std::string::npos) << target;
  }
  EXPECT_EQ(fake.count("/fapi/v1/klines"), cases.size()) << "a refusal is not retried";
}

TEST_F(HistoryFetch, FuturesDataComesInFortyHourChunks) {
  // This hides the file's own t0, as 100 hours are needed for two full chunks of 40 hours and a
  // rest of 20. At one point every 5 minutes that makes 480 + 480 + 240 = 1200 points.
  constexpr std::int64_t t0 = history_end - 100 * hour_ms;
  const auto points = futures_data("oi", t0, t0 + 100 * hour_ms);
  const std::string path = "/futures/data/openInterestHist";
  EXPECT_EQ(ranges(path), (std::vector<std::pair<std::int64_t, std::int64_t>>{
                              {t0, t0 + 40 * hour_ms - 1},
                              {t0 + 40 * hour_ms, t0 + 80 * hour_ms - 1},
                              {t0 + 80 * hour_ms, t0 + 100 * hour_ms - 1}}));
  EXPECT_NE(fake.targets(path).front().find("symbol=BTCUSDT&period=5m&"), std::string::npos);
  ASSERT_EQ(points.size(), 1200u);
  EXPECT_EQ(points.front().ts, t0);
  EXPECT_EQ(points.back().ts, t0 + 100 * hour_ms - 5 * minute_ms);
  // Open interest carries a second value per point; the four ratio series checked below leave it
  // empty.
  EXPECT_TRUE(points.front().second.has_value());
  for (const auto& [kind, endpoint] : std::vector<std::pair<std::string, std::string>>{
           {"glsr", "globalLongShortAccountRatio"}, {"ttar", "topLongShortAccountRatio"},
           {"ttpr", "topLongShortPositionRatio"}, {"taker", "takerlongshortRatio"}}) {
    SCOPED_TRACE(kind);
    const auto series = futures_data(kind, t0, t0 + hour_ms);
    EXPECT_EQ(series.size(), 12u);
    EXPECT_EQ(fake.count("/futures/data/" + endpoint), 1u);
    EXPECT_FALSE(series.front().second.has_value());
  }
}

TEST_F(HistoryFetch, FuturesDataDropsRepeatsAndSkipsFailedChunks) {
  const std::string path = "/futures/data/globalLongShortAccountRatio";
  const auto edge = t0 + 40 * hour_ms - 5 * minute_ms;  // the first chunk's last point
  // The first chunk comes from the fake itself. The second repeats that chunk's last time with a
  // value of 9 and adds one new point 5 minutes later, and the third is refused.
  fake.script(path, {FakeReply{.body = fmt::format(R"([{{"timestamp":{},"longShortRatio":"9"}},)"
                                                   R"({{"timestamp":{},"longShortRatio":"1.5"}}])",
                                                   edge, edge + 5 * minute_ms)},
                     refused},
              /*after=*/1);
  const auto points = futures_data("glsr", t0, t0 + 100 * hour_ms);
  // 480 of the first chunk, 1 new of the second, none of the failed third.
  ASSERT_EQ(points.size(), 481u);
  EXPECT_EQ(points[479].ts, edge);
  EXPECT_NE(points[479].value, 9) << "the first of equal times stays";
  EXPECT_EQ(points[480], (FuturesDataPoint{edge + 5 * minute_ms, 1.5, std::nullopt}));
}

TEST_F(HistoryFetch, PriceKlinesPageByFiveHundredAndKeepWhatCameBeforeAFailure) {
  const auto mark = price_klines("mark", t0, t0 + 1500 * minute_ms);
  ASSERT_EQ(mark.size(), 1500u);
  // The third page is full as well, but it reaches the end of the span, so no fourth request
  // follows.
  EXPECT_EQ(fake.count("/fapi/v1/markPriceKlines"), 3u);
  EXPECT_DOUBLE_EQ(mark[7].value, fakes::binance_fake_close(mark[7].ts));
  EXPECT_NE(fake.targets("/fapi/v1/markPriceKlines").front().find("symbol=BTCUSDT&interval=1m&"), std::string::npos);

  const auto index = price_klines("index", t0, t0 + 10 * minute_ms);
  EXPECT_EQ(index.size(), 10u);
  // The index endpoint names its parameter pair, where the mark price endpoint uses symbol.
  EXPECT_NE(fake.targets("/fapi/v1/indexPriceKlines").front().find("pair=BTCUSDT&interval=1m&"), std::string::npos);

  // The count of two starts at this call, not at the three requests already made: two pages of 500
  // arrive, the third is refused, and the 1000 rows stay.
  fake.script("/fapi/v1/markPriceKlines", {refused}, /*after=*/2);
  EXPECT_EQ(price_klines("mark", t0, t0 + 2000 * minute_ms).size(), 1000u);
}

TEST_F(HistoryFetch, FundingRatesSortedAndQuietOnFailure) {
  const auto rates = run_co(fetch_funding_rates(ctx, "BTCUSDT", t0, t0 + 2 * types::day_ms));
  ASSERT_EQ(rates.size(), 6u);
  EXPECT_TRUE(std::is_sorted(rates.begin(), rates.end(), [](const auto& a, const auto& b) { return a.ts < b.ts; }));
  EXPECT_DOUBLE_EQ(rates.front().value, 0.0001);
  // The rows are out of order, and the one at time 5 has its rate as a number instead of a string,
  // so it is dropped. The other two come back sorted as 3 and 9, although both times lie outside
  // the span asked for. The refusal is left for the second fetch below.
  fake.script("/fapi/v1/fundingRate", {FakeReply{.body = R"([{"fundingTime":9,"fundingRate":"0.2"},)"
                                                          R"({"fundingTime":3,"fundingRate":"0.1"},)"
                                                          R"({"fundingTime":5,"fundingRate":0.3}])"},
                                       refused});
  EXPECT_EQ(run_co(fetch_funding_rates(ctx, "BTCUSDT", t0, t0 + 1)), (std::vector<PricePoint>{{3, 0.1}, {9, 0.2}}));
  EXPECT_TRUE(run_co(fetch_funding_rates(ctx, "BTCUSDT", t0, t0 + 1)).empty());
}

TEST_F(HistoryFetch, AnEmptySpanSendsNothing) {
  EXPECT_EQ(klines("BTCUSDT", "1m", minute_ms, t0, t0), std::vector<Kline>{});
  // An end before the start is treated like an empty span.
  EXPECT_TRUE(futures_data("oi", t0 + 1, t0).empty());
  EXPECT_TRUE(price_klines("index", t0, t0).empty());
  EXPECT_TRUE(run_co(fetch_funding_rates(ctx, "BTCUSDT", t0, t0)).empty());
  EXPECT_EQ(requests(), 0u);
}

TEST_F(HistoryFetch, ACancelledRunEndsEverySeriesAtOnce) {
  // The flag is shared with the started run and is set before the first fetch, so it has to be
  // checked ahead of the first request. Klines report the cancellation as an error; the other two
  // return empty lists, and the futures fetch does not go on to its remaining chunks.
  cancel->store(true);
  EXPECT_EQ(klines("BTCUSDT", "1m", minute_ms, t0, t0 + hour_ms), std::unexpected(std::string("cancelled")));
  EXPECT_TRUE(futures_data("taker", t0, t0 + 100 * hour_ms).empty());
  EXPECT_TRUE(price_klines("mark", t0, t0 + hour_ms).empty());
  EXPECT_EQ(requests(), 0u);
}

}  // namespace
}  // namespace kestrune::analyzer
