/*
 * Runs the OKX REST adapter against scripted answers chosen by URL, then compares results and
 * recorded requests. A contract size read from the instrument answer turns trade sizes into base
 * units; when no usable size can be had, the read still succeeds and leaves sizes in contracts.
 * Candles are read in pages, walking back from the end of the range with the oldest bar received
 * as the next cursor, until the start is reached, the page cap is hit or a page brings nothing
 * older. The paging tests use generated bars, so that request counts and cursors can be worked out
 * by hand.
 */
#include "adapters/okx/okx_adapter.hpp"

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fakes/recording_rest.hpp"
#include "support/rest_rig.hpp"

namespace kestrune::adapters::okx_rest_test {
namespace {

namespace json = boost::json;
using fakes::RecordingRest;
using types::Trade;
using types::VenueId;

constexpr std::string_view host = "https://www.okx.com";

using testing::asks;
using testing::run;

// An answer with these rows under "data", as OKX sends them.
json::value okx_answer(std::string_view rows) {
  // The rows are pasted in unquoted and must be JSON text themselves.
  return json::parse(fmt::format(R"({{"code":"0","msg":"","data":{}}})", rows));
}

using Rig = testing::RestRig<OkxAdapter>;

// Instruments with a contract size of 0.01, trades as given.
RecordingRest::Responder instruments_and(std::string trades, std::string_view ct_val = R"("ctVal":"0.01")") {
  // The instrument row is formatted here, once, so the view in ct_val need not outlive this call.
  // It holds a whole member, name included, which lets a case leave out ctVal by passing another
  // key such as "x":1.
  return [trades = std::move(trades), instrument = fmt::format(R"([{{"tickSz":"0.1","lotSz":"1",{}}}])", ct_val)](
             const std::string& url, std::size_t) -> JsonAnswer {
    return asks(url, "/public/instruments?") ? okx_answer(instrument) : okx_answer(trades);
  };
}

// Each operation asks its exact path and query, on the OKX budget with weight 1.
TEST(OkxRest, PathsAndQueries) {
  // Bounds are mostly absent from the URLs: the ids and times given to the trade reads do not
  // show, and of the klines range 5 to 7000 just the end goes out, as after=7000. The history
  // limit is the smaller of the number asked for and 100, so 400 gives 100 and 37 stays 37.
  const testing::PathCase<OkxAdapter> cases[] = {
      {"meta_swap", [](OkxAdapter& a) { (void)run(a.meta(false, "BTCUSDT")); },
       {"/api/v5/public/instruments?instType=SWAP&instId=BTC-USDT-SWAP"}},
      {"meta_spot", [](OkxAdapter& a) { (void)run(a.meta(true, "ETHUSDC")); },
       {"/api/v5/public/instruments?instType=SPOT&instId=ETH-USDC"}},
      {"funding", [](OkxAdapter& a) { (void)run(a.funding("BTCUSDT")); },
       {"/api/v5/public/funding-rate?instId=BTC-USDT-SWAP"}},
      {"open_interest", [](OkxAdapter& a) { (void)run(a.open_interest("ETHUSDT")); },
       {"/api/v5/public/open-interest?instType=SWAP&instId=ETH-USDT-SWAP"}},
      // The contract size is not known yet: the instrument is asked for first.
      {"recent_trades", [](OkxAdapter& a) { (void)run(a.recent_trades(false, "BTCUSDT", 0, 0)); },
       {"/api/v5/public/instruments?instType=SWAP&instId=BTC-USDT-SWAP",
        "/api/v5/market/trades?instId=BTC-USDT-SWAP&limit=500"}},
      {"trades_after_is_recent_trades", [](OkxAdapter& a) { (void)run(a.trades_after(true, "BTCUSDT", 1, 2, 3)); },
       {"/api/v5/public/instruments?instType=SPOT&instId=BTC-USDT", "/api/v5/market/trades?instId=BTC-USDT&limit=500"}},
      {"funding_history_capped", [](OkxAdapter& a) { (void)run(a.funding_history("BTCUSDT", 400)); },
       {"/api/v5/public/funding-rate-history?instId=BTC-USDT-SWAP&limit=100"}},
      {"funding_history_at_cap", [](OkxAdapter& a) { (void)run(a.funding_history("BTCUSDT", 100)); },
       {"/api/v5/public/funding-rate-history?instId=BTC-USDT-SWAP&limit=100"}},
      {"funding_history_below_cap", [](OkxAdapter& a) { (void)run(a.funding_history("BTCUSDT", 37)); },
       {"/api/v5/public/funding-rate-history?instId=BTC-USDT-SWAP&limit=37"}},
      {"klines", [](OkxAdapter& a) { (void)run(a.klines("BTCUSDT", "4h", 5, 7000)); },
       {"/api/v5/market/history-candles?instId=BTC-USDT-SWAP&bar=4H&after=7000&limit=100"}},
      // A symbol never adds a parameter of its own.
      {"symbol_encoded", [](OkxAdapter& a) { (void)run(a.funding("A&limit=1")); },
       {"/api/v5/public/funding-rate?instId=A%26limit%3D1-USDT-SWAP"}},
  };
  testing::expect_paths<OkxAdapter>(cases, VenueId::okx, host);
}

TEST(OkxRest, InstrumentIdsAndConstants) {
  Rig rig;
  auto& a = rig.adapter;
  EXPECT_EQ(a.native_symbol(false, "BTCUSDT"), "BTC-USDT-SWAP");
  EXPECT_EQ(a.native_symbol(true, "BTCUSDT"), "BTC-USDT");
  EXPECT_EQ(a.native_symbol(true, "ETHUSDC"), "ETH-USDC");
  EXPECT_EQ(a.venue(), VenueId::okx);
  EXPECT_TRUE(a.serves_market(true) && a.serves_market(false));
  EXPECT_TRUE(a.pages_by_id(true) && a.pages_by_id(false));
  EXPECT_EQ(a.stream_chunk(), 50U);
  // These four operations answer without a request, each in its own way: an error for spot_klines
  // and trades_between, a success holding no value for positioning, and an empty list for
  // oi_history.
  EXPECT_EQ(run(a.spot_klines("BTCUSDT", "1m", 0, 1)).error(), "no spot klines");
  EXPECT_EQ(run(a.trades_between(false, "BTCUSDT", 0, 1, 5)).error(), "history not supported");
  EXPECT_EQ(run(a.positioning("BTCUSDT")).value(), std::nullopt);
  EXPECT_TRUE(run(a.oi_history("BTCUSDT"))->empty());
  // Has to stay last, as it covers all the calls above.
  EXPECT_TRUE(rig.rest->requests().empty());
}

TEST(OkxRest, MetaTickPrecision) {
  struct Case {
    std::string_view tick;  // empty: no tickSz
    std::uint32_t precision;
  };
  // The precision is the number of decimals of the tick, within limits: 0.0000001234567 has 13
  // decimals but counts as 12, and 0.000000001 gives 0 although 0.000000002 gives 9. A whole tick
  // such as 5 gives 0.
  const Case cases[] = {{"0.1", 1}, {"0.0001", 4}, {"5", 0}, {"0.0000001234567", 12}, {"0.000000001", 0},
                        {"0.000000002", 9}, {"", 0}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.tick);
    Rig rig;
    // Without a tickSz the row still describes a known instrument, so meta succeeds with precision
    // 0.
    rig.answer(okx_answer(test.tick.empty() ? R"([{"lotSz":"1"}])" : fmt::format(R"([{{"tickSz":"{}"}}])", test.tick)));
    const auto meta = run(rig.adapter.meta(false, "BTCUSDT"));
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->price_precision, test.precision);
  }
}

// The contract size is learnt only when OKX gives one above 0: a size missing once is asked for again
// next time, instead of trades keeping their sizes in contracts for good.
TEST(OkxRest, ContractSizeIsCachedOnlyAboveZero) {
  struct Case {
    std::string_view name;
    bool spot;
    std::string_view ct_val;
    // The size meta reports. 0 stands for one that is missing, not a number or not above 0; spot
    // gives 1 whatever ctVal says.
    double answered;
    double trade_size;  // of a trade of 3 contracts
    // With a usable size, meta learns it and both reads use it, which makes 1 request. Without
    // one, meta and each read ask again, which makes 3.
    std::size_t instrument_requests;  // over meta and two trade reads
  };
  const Case cases[] = {
      {"swap", false, R"("ctVal":"0.01")", 0.01, 0.03, 1},
      {"spot_is_one", true, R"("ctVal":"0.01")", 1, 3, 1},
      {"spot_without_size", true, R"("x":1)", 1, 3, 1},
      {"missing", false, R"("x":1)", 0, 3, 3},
      {"zero", false, R"("ctVal":"0")", 0, 3, 3},
      {"negative", false, R"("ctVal":-1)", 0, 3, 3},
      {"not_a_number", false, R"("ctVal":"NaN")", 0, 3, 3},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Rig rig;
    rig.rest->answer(instruments_and(R"([{"side":"buy","sz":"3","px":"1","ts":"5","tradeId":"9"}])", test.ct_val));
    const auto meta = run(rig.adapter.meta(test.spot, "BTCUSDT"));
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->contract_size, test.answered);
    EXPECT_EQ(meta->tick_size, 0.1);
    EXPECT_EQ(meta->lot_size, 1);
    EXPECT_EQ(meta->min_notional, 0);
    // Two reads, because the second would show a useless size that the first had stored.
    for (int read = 0; read < 2; ++read) {
      const auto trades = run(rig.adapter.recent_trades(test.spot, "BTCUSDT", 0, 0));
      ASSERT_TRUE(trades);
      ASSERT_EQ(trades->size(), 1U);
      // 3 contracts x 0.01 = 0.03, compared with a tolerance because it is a product; with no
      // usable size the trade keeps its 3.
      EXPECT_DOUBLE_EQ((*trades)[0].sz, test.trade_size);
      EXPECT_EQ((*trades)[0].spot, test.spot);
    }
    EXPECT_EQ(rig.count("/public/instruments?"), test.instrument_requests);
  }
}

// A failing or unknown instrument leaves sizes unconverted for this read; the error is not the read's.
TEST(OkxRest, FailedMetaLeavesSizesUnconverted) {
  // The two ways of having no instrument: the request fails, or it succeeds with an empty list.
  for (const bool unknown : {false, true}) {
    SCOPED_TRACE(unknown);
    Rig rig;
    rig.rest->answer([unknown](const std::string& url, std::size_t) -> JsonAnswer {
      if (asks(url, "/public/instruments?")) {
        return unknown ? JsonAnswer(okx_answer("[]")) : JsonAnswer(std::unexpected(std::string("HTTP 500")));
      }
      return okx_answer(R"([{"side":"sell","sz":"3","ts":"5"}])");
    });
    if (unknown) {
      // Asked for directly, meta does report the unknown instrument; the trade read below meets
      // the same answer and still succeeds.
      EXPECT_EQ(run(rig.adapter.meta(false, "BTCUSDT")).error(), "okx: unknown BTC-USDT-SWAP");
    }
    const auto trades = run(rig.adapter.recent_trades(false, "BTCUSDT", 0, 0));
    ASSERT_TRUE(trades);
    ASSERT_EQ(trades->size(), 1U);
    // The row has no px and no tradeId, which read as 0 without the row being dropped. The size
    // stays 3 contracts, and a sell is side 1.
    EXPECT_EQ((*trades)[0], (Trade{"BTCUSDT", 0, 3, 5, 0, false, 1, VenueId::okx}));
  }
}

TEST(OkxRest, RecentTradesBounds) {
  struct Case {
    std::string_view name;
    std::int64_t after_id;
    std::int64_t since_ms;
    std::vector<std::int64_t> ids;  // kept, in answer order
  };
  // Newest first, as OKX answers; ids 99 to 102, and two trades in the same millisecond.
  const std::string rows = R"([
      {"side":"buy","tradeId":"102","ts":"1700000000002","px":"1","sz":"1"},
      {"side":"sell","tradeId":"101","ts":"1700000000001","px":"1","sz":"1"},
      {"side":"buy","tradeId":"100","ts":"1700000000001","px":"1","sz":"1"},
      {"side":"close","tradeId":"150","ts":"1700000000001","px":"1","sz":"1"},
      {"side":"buy","tradeId":"99","ts":"1699999999999","px":"1","sz":"1"}])";
  // Trade 150 is in none of the results, since its side is neither buy nor sell. An after_id of
  // 100 drops 100 itself along with 99, and a since_ms of 1700000000000 drops 99, which is one
  // millisecond older.
  const Case cases[] = {
      {"no_bounds", 0, 0, {99, 100, 101, 102}},
      {"after_id_is_exclusive", 100, 0, {101, 102}},
      {"since_is_inclusive", 0, 1'700'000'000'000, {100, 101, 102}},
      {"both", 101, 1'700'000'000'000, {102}},
      {"after_the_newest", 102, 0, {}},
      {"negative_after_id_is_a_bound", -5, 0, {99, 100, 101, 102}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Rig rig;
    rig.rest->answer(instruments_and(rows, R"("ctVal":"1")"));
    const auto trades = run(rig.adapter.recent_trades(false, "BTCUSDT", test.after_id, test.since_ms));
    ASSERT_TRUE(trades);
    std::vector<std::int64_t> ids;
    for (const auto& trade : *trades) {
      ids.push_back(trade.id);
    }
    // The answer is newest first and the result oldest first. Trades 100 and 101 share a
    // millisecond and arrive with 101 ahead, yet 100 must come out first.
    EXPECT_EQ(ids, test.ids) << "by time, then id";
  }
}

TEST(OkxRest, FundingIntervalFromTheSettlementTimes) {
  struct Case {
    std::string_view name;
    std::string_view row;
    double interval_h;
    std::int64_t next_ts;
    double predicted;
  };
  // The interval is nextFundingTime minus fundingTime in hours: 28,800,000 ms / 3,600,000 = 8, and
  // 14,400,000 ms gives 4. When the difference is not above 0, or both times are missing, it is 8.
  // A fundingTime of 0 is a usable time, as one_hour shows. next_ts is taken from fundingTime, the
  // nearer settlement, and not from nextFundingTime.
  const Case cases[] = {
      {"eight_hours", R"({"fundingTime":"1700006400000","nextFundingTime":"1700035200000","nextFundingRate":"0.0002"})",
       8, 1'700'006'400'000, 0.0002},
      {"four_hours", R"({"fundingTime":"1700006400000","nextFundingTime":"1700020800000"})", 4, 1'700'006'400'000, 0},
      {"one_hour", R"({"fundingTime":"0","nextFundingTime":"3600000"})", 1, 0, 0},
      {"equal_times", R"({"fundingTime":"1700006400000","nextFundingTime":"1700006400000"})", 8, 1'700'006'400'000, 0},
      {"next_before_current", R"({"fundingTime":"1700006400000","nextFundingTime":"1"})", 8, 1'700'006'400'000, 0},
      {"both_missing", R"({"fundingRate":"0.0001"})", 8, 0, 0},
      // Times at the ends of the range: the difference is taken without overflow.
      {"extreme_times", R"({"fundingTime":-9223372036854775808,"nextFundingTime":9223372036854775807})",
       2.0 * 9223372036854775807.0 / 3'600'000, std::numeric_limits<std::int64_t>::min(), 0},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Rig rig;
    rig.answer(okx_answer(fmt::format("[{}]", test.row)));
    const auto point = run(rig.adapter.funding("BTCUSDT"));
    ASSERT_TRUE(point);
    // In extreme_times the gap is 2^64 - 1 ms, about twice what a signed 64-bit integer holds, so
    // subtracting the two times as such integers would overflow. The expected value is worked out
    // in doubles.
    EXPECT_DOUBLE_EQ(point->interval_h, test.interval_h);
    EXPECT_EQ(point->next_ts, test.next_ts);
    // A row without nextFundingRate must give a predicted rate of 0; an empty optional would not
    // equal the number and would fail here.
    EXPECT_EQ(point->predicted, test.predicted) << "always present";
    EXPECT_EQ(point->ts, rig.clock.now_ms());
    EXPECT_EQ(point->exchange, VenueId::okx);
    EXPECT_EQ(point->symbol, "BTCUSDT");
  }
}

TEST(OkxRest, OpenInterestAndFundingHistory) {
  Rig rig;
  rig.rest->answer([](const std::string& url, std::size_t) -> JsonAnswer {
    if (asks(url, "/open-interest?")) {
      return okx_answer(R"([{"instId":"BTC-USDT-SWAP","oi":"2000","oiCcy":"20","oiUsd":"1000000","ts":"1"}])");
    }
    return okx_answer(R"([{"fundingTime":"1700028800000","fundingRate":"0.0003","realizedRate":"0.0003"},
                    {"fundingTime":"1700000000000","fundingRate":"0.0001"},{}])");
  });
  const auto oi = run(rig.adapter.open_interest("BTCUSDT"));
  ASSERT_TRUE(oi);
  // The value comes from oiUsd and the size from oiCcy. The count in oi, 2000 contracts, is not
  // used, and the time is the rig's clock, not the ts of the row.
  EXPECT_EQ(oi->to_value(), (types::OiPoint{rig.clock.now_ms(), VenueId::okx, "BTCUSDT", 1000000, 20}.to_value()))
      << "the base figure as OKX gives it, no contract size";
  const auto history = run(rig.adapter.funding_history("BTCUSDT", 3));
  ASSERT_TRUE(history);
  ASSERT_EQ(history->size(), 3U);
  // The history is sorted by time, oldest first, so the empty row, whose time reads as 0, moves
  // from last to first.
  EXPECT_EQ((*history)[0].to_value(),
            (types::FundingPoint{0, VenueId::okx, "BTCUSDT", 0, 0, std::nullopt, 8, 0, 0}.to_value()))
      << "a row without fields is still a point";
  // Points from the history have no predicted rate, unlike those from funding, and take an
  // interval of 8 hours.
  EXPECT_EQ((*history)[1].to_value(),
            (types::FundingPoint{1'700'000'000'000, VenueId::okx, "BTCUSDT", 0.0001, 0, std::nullopt, 8, 0, 0}.to_value()));
  EXPECT_EQ((*history)[2].ts, 1'700'028'800'000);
}

constexpr std::int64_t minute = 60'000;

// A page of `count` one-minute bars ending just before `after`, newest first, as OKX answers.
json::value candle_page(std::int64_t after, std::size_t count) {
  json::array rows;
  for (std::size_t index = 1; index <= count; ++index) {
    // Counting from 1 keeps the bar at the cursor itself out of the page. With 100 rows the page
    // runs from one minute to 100 minutes before the cursor, and its oldest bar is the next
    // cursor.
    const auto t = after - static_cast<std::int64_t>(index) * minute;
    // The fields are text: time, open, high, low, close, then the volume of 10. The 15s that
    // follow differ from it, so taking the volume from a wrong column would show.
    rows.push_back(json::array{std::to_string(t), "1", "2", "0.5", "1.5", "10", "15", "15", "1"});
  }
  return json::object{{"code", "0"}, {"data", rows}};
}

std::int64_t after_of(const std::string& url) {
  // The URL must contain after=, because a failed find would make the position meaningless. The 6
  // skips the name and its equals sign. When no & follows, the length passed to substr is huge and
  // gets cut at the end of the text.
  const auto at = url.find("after=") + 6;
  return std::stoll(url.substr(at, url.find('&', at) - at));
}

TEST(OkxRest, KlinePaging) {
  struct Case {
    std::string_view name;
    std::int64_t start;
    std::int64_t end;
    // 0 rows makes each page empty, as for an instrument without history.
    std::size_t page_rows;
    std::size_t requests;
    std::size_t candles;
    bool ignores_cursor = false;  // answers the newest page whatever it is asked
  };
  const std::int64_t end = 1'700'000'000'000;
  // For 250 bars the cursors are end, end - 100 and end - 200 minutes; the third page reaches back
  // to 300 and its 50 oldest bars are dropped. For 200 bars the oldest bar of the second page is
  // the start itself, so no third page is asked for. An empty first page ends the reading with an
  // empty success.
  const Case cases[] = {
      // A range longer than 1500 bars gives its newest 1500, in 15 requests.
      {"fifteen_page_cap", end - 10000 * minute, end, 100, 15, 1500},
      // The page that reaches the start is the last; bars before the start are dropped.
      {"stops_at_the_start", end - 250 * minute, end, 100, 3, 250},
      {"start_on_a_page_edge", end - 200 * minute, end, 100, 2, 200},
      {"short_history", end - 10000 * minute, end, 0, 1, 0},
      // A page that does not reach back past the cursor ends the reading instead of repeating its bars.
      {"page_that_does_not_move_back", end - 10000 * minute, end, 100, 2, 100, true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Rig rig;
    rig.rest->answer([&](const std::string& url, std::size_t) -> JsonAnswer {
      // With ignores_cursor the second page repeats the first. Its bars are not added again, which
      // gives 2 requests but 100 candles.
      return candle_page(test.ignores_cursor ? test.end : after_of(url), test.page_rows);
    });
    const auto candles = run(rig.adapter.klines("BTCUSDT", "1m", test.start, test.end));
    ASSERT_TRUE(candles);
    EXPECT_EQ(rig.rest->requests().size(), test.requests);
    EXPECT_EQ(candles->size(), test.candles);
    EXPECT_TRUE(std::ranges::is_sorted(*candles, {}, &types::LiveCandle::t)) << "oldest first";
    const auto urls = rig.urls();
    for (std::size_t index = 0; index < urls.size(); ++index) {
      // With 100 rows a page, request 0 asks for bars before end, request 1 before end - 100
      // minutes, request 2 before end - 200.
      EXPECT_EQ(after_of(urls[index]), test.end - static_cast<std::int64_t>(index * test.page_rows) * minute)
          << "each page ends at the oldest bar of the one before";
    }
    // front and back need at least one candle, and short_history has none.
    if (!candles->empty()) {
      EXPECT_GE(candles->front().t, test.start);
      // The end of the range is exclusive: the newest candle opens one minute before it.
      EXPECT_EQ(candles->back().to_value(), (types::LiveCandle{test.end - minute, 1, 2, 0.5, 1.5, 10}.to_value()))
          << "volume in contracts as OKX gives it, no taker volume";
    }
  }
}

// A failed page fails the whole call: a partial history would be stored as if it were all there is.
TEST(OkxRest, KlinePageFailureFailsTheCall) {
  Rig rig;
  rig.rest->answer([](const std::string& url, std::size_t index) -> JsonAnswer {
    // The index counts requests from 0, so the first page succeeds with 100 bars and the second
    // fails.
    if (index == 1) {
      return std::unexpected(std::string("rate limited (okx)"));
    }
    return candle_page(after_of(url), 100);
  });
  // A start of 0 lies far beyond the first page, so a second one has to be asked for. Its error is
  // returned as it came, and the 100 bars already read are given up.
  EXPECT_EQ(run(rig.adapter.klines("BTCUSDT", "1m", 0, 1'700'000'000'000)).error(), "rate limited (okx)");
  // The failed page is not asked for again.
  EXPECT_EQ(rig.rest->requests().size(), 2U);
}

}  // namespace
}  // namespace kestrune::adapters::okx_rest_test
