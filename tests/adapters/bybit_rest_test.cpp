/*
 * Checks how BybitAdapter builds v5 market requests and reads the answers: instrument steps,
 * trades, candles, funding and open interest. Most tests hand a RestRig one canned answer wrapped
 * by listed, run an operation and compare the typed result. Where one operation sends several
 * requests, the fake client answers by URL or by request number instead. Much of the table data is
 * incomplete or out of range on purpose, to fix which gaps become defaults and which become
 * errors.
 */
#include "adapters/bybit/bybit_adapter.hpp"

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fakes/recording_rest.hpp"
#include "readers/trade_id.hpp"
#include "support/rest_rig.hpp"

namespace kestrune::adapters::bybit_rest_test {
namespace {

namespace json = boost::json;
using fakes::RecordingRest;
using types::Trade;
using types::VenueId;

constexpr std::string_view host = "https://api.bybit.com";

using testing::run;

// An answer with these rows under "result"."list", as Bybit sends them.
json::value listed(std::string_view rows) {
  // The rows replace the single placeholder, and the doubled braces around it come out as literal
  // ones. They must be a complete JSON value, so callers bring their own square brackets.
  return json::parse(fmt::format(R"({{"retCode":0,"retMsg":"OK","result":{{"category":"linear","list":{}}}}})", rows));
}

using Rig = testing::RestRig<BybitAdapter>;

// Each operation asks its exact path and query, on the Bybit budget with weight 1.
TEST(BybitRest, PathsAndQueries) {
  // The values 77 and 5 given to recent_trades_spot do not show up in the query, so the time bound
  // must be applied to the answer. Interval names are translated, "1h" to 60 and "1d" to D, while
  // a negative start goes through unchanged. The funding limit is the smaller of the request and
  // 200: 500 becomes 200 and 37 stays 37. The oi_history case lists two paths because that
  // operation also needs the ticker's mark price.
  const testing::PathCase<BybitAdapter> cases[] = {
      {"meta_perp", [](BybitAdapter& a) { (void)run(a.meta(false, "BTCUSDT")); },
       {"/v5/market/instruments-info?category=linear&symbol=BTCUSDT"}},
      {"meta_spot", [](BybitAdapter& a) { (void)run(a.meta(true, "ETHUSDT")); },
       {"/v5/market/instruments-info?category=spot&symbol=ETHUSDT"}},
      {"recent_trades_spot", [](BybitAdapter& a) { (void)run(a.recent_trades(true, "BTCUSDT", 77, 5)); },
       {"/v5/market/recent-trade?category=spot&symbol=BTCUSDT&limit=1000"}},
      {"trades_after_is_recent_trades", [](BybitAdapter& a) { (void)run(a.trades_after(false, "BTCUSDT", 1, 2, 3)); },
       {"/v5/market/recent-trade?category=linear&symbol=BTCUSDT&limit=1000"}},
      {"klines_1h", [](BybitAdapter& a) { (void)run(a.klines("BTCUSDT", "1h", 1000, 2000)); },
       {"/v5/market/kline?category=linear&symbol=BTCUSDT&interval=60&start=1000&end=2000&limit=1000"}},
      {"klines_1d", [](BybitAdapter& a) { (void)run(a.klines("BTCUSDT", "1d", -5, 7)); },
       {"/v5/market/kline?category=linear&symbol=BTCUSDT&interval=D&start=-5&end=7&limit=1000"}},
      {"open_interest", [](BybitAdapter& a) { (void)run(a.open_interest("BTCUSDT")); },
       {"/v5/market/tickers?category=linear&symbol=BTCUSDT"}},
      {"funding", [](BybitAdapter& a) { (void)run(a.funding("BTCUSDT")); },
       {"/v5/market/tickers?category=linear&symbol=BTCUSDT"}},
      {"funding_history_capped", [](BybitAdapter& a) { (void)run(a.funding_history("BTCUSDT", 500)); },
       {"/v5/market/funding/history?category=linear&symbol=BTCUSDT&limit=200"}},
      {"funding_history_at_cap", [](BybitAdapter& a) { (void)run(a.funding_history("BTCUSDT", 200)); },
       {"/v5/market/funding/history?category=linear&symbol=BTCUSDT&limit=200"}},
      {"funding_history_below_cap", [](BybitAdapter& a) { (void)run(a.funding_history("BTCUSDT", 37)); },
       {"/v5/market/funding/history?category=linear&symbol=BTCUSDT&limit=37"}},
      {"oi_history", [](BybitAdapter& a) { (void)run(a.oi_history("BTCUSDT")); },
       {"/v5/market/open-interest?category=linear&symbol=BTCUSDT&intervalTime=5min&limit=200",
        "/v5/market/tickers?category=linear&symbol=BTCUSDT"}},
      // A symbol never adds a parameter of its own.
      {"symbol_encoded", [](BybitAdapter& a) { (void)run(a.funding("BTC&category=spot")); },
       {"/v5/market/tickers?category=linear&symbol=BTC%26category%3Dspot"}},
  };
  testing::expect_paths<BybitAdapter>(cases, VenueId::bybit, host);
}

TEST(BybitRest, MetaStepsAndPrecision) {
  struct Case {
    std::string_view name;
    std::string_view instrument;
    double tick;
    std::uint32_t precision;
    double lot;
  };
  // The precision is the number of decimals in the tick: 0.01 gives 2, 0.25 gives 2, 0.0000001
  // gives 7, and a whole or missing tick gives 0. The lot is the larger of qtyStep and
  // basePrecision with a missing one counting as 0, so 0.01 and 0.1 give 0.1. A NaN must lose to a
  // real number; a careless maximum could let it win, as comparisons with NaN are false.
  const Case cases[] = {
      {"cents", R"({"priceFilter":{"tickSize":"0.01"},"lotSizeFilter":{"qtyStep":"0.001"}})", 0.01, 2, 0.001},
      {"half", R"({"priceFilter":{"tickSize":"0.5"},"lotSizeFilter":{"qtyStep":"1"}})", 0.5, 1, 1},
      {"whole", R"({"priceFilter":{"tickSize":"1"}})", 1, 0, 0},
      {"tiny", R"({"priceFilter":{"tickSize":"0.0000001"}})", 1e-7, 7, 0},
      {"missing_tick", R"({"lotSizeFilter":{"qtyStep":"0.1"}})", 0, 0, 0.1},
      // Spot instruments give basePrecision, perpetuals qtyStep; the larger step is the lot.
      {"spot_base_precision", R"({"lotSizeFilter":{"basePrecision":"0.000001"}})", 0, 0, 0.000001},
      {"larger_of_both", R"({"lotSizeFilter":{"qtyStep":"0.01","basePrecision":"0.1"}})", 0, 0, 0.1},
      {"nan_yields", R"({"lotSizeFilter":{"qtyStep":"NaN","basePrecision":"0.5"}})", 0, 0, 0.5},
      {"numbers", R"({"priceFilter":{"tickSize":0.25},"lotSizeFilter":{"qtyStep":2}})", 0.25, 2, 2},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Rig rig;
    rig.answer(listed(fmt::format("[{}]", test.instrument)));
    const auto meta = run(rig.adapter.meta(false, "BTCUSDT"));
    // The streamed error() is evaluated just when the assertion fails, which matters because
    // error() may not be called on a result that holds a value.
    ASSERT_TRUE(meta) << meta.error();
    EXPECT_EQ(meta->symbol, "BTCUSDT");
    // Exact equality is fine here: the steps are read from the answer, not computed from powers of
    // ten.
    EXPECT_EQ(meta->tick_size, test.tick);
    EXPECT_EQ(meta->price_precision, test.precision);
    EXPECT_EQ(meta->lot_size, test.lot);
    EXPECT_EQ(meta->contract_size, 1.0);
  }
  Rig rig;
  // Two instruments with different minimums show which one is used; a maximum or the last entry
  // would give 9.
  rig.answer(listed(R"([{"lotSizeFilter":{"minNotionalValue":"5"}},{"lotSizeFilter":{"minNotionalValue":"9"}}])"));
  EXPECT_EQ(run(rig.adapter.meta(true, "BTCUSDT"))->min_notional, 5) << "the first instrument listed";
}

TEST(BybitRest, MetaOfAnUnlistedSymbolFails) {
  // The list may be empty, absent or of the wrong type, and the top level may not even be an
  // object. The reader has to survive these shapes and report an unknown symbol, including for an
  // answer with a nonzero retCode.
  for (const auto* answer : {R"({"result":{"list":[]}})", R"({"result":{}})", R"({"retCode":10001})",
                             R"({"result":{"list":{}}})", "[]", "null"}) {
    SCOPED_TRACE(answer);
    Rig rig;
    rig.answer(json::parse(answer));
    EXPECT_EQ(run(rig.adapter.meta(false, "BTCUSDT")).error(), "bybit: unknown BTCUSDT");
  }
}

// Bybit keeps the defaults of the operations it does not offer, and answers them without a request.
TEST(BybitRest, DefaultsAndConstants) {
  Rig rig;
  auto& a = rig.adapter;
  EXPECT_EQ(run(a.spot_klines("BTCUSDT", "1m", 0, 1)).error(), "no spot klines");
  EXPECT_EQ(run(a.trades_between(false, "BTCUSDT", 0, 1, 5)).error(), "history not supported");
  // A success holding nothing, unlike the two refusals above, so callers must check both the
  // result and the optional inside it.
  EXPECT_EQ(run(a.positioning("BTCUSDT")).value(), std::nullopt);
  // Checked after the three operations, since a request from any of them would be recorded on this
  // rig.
  EXPECT_TRUE(rig.rest->requests().empty());
  EXPECT_EQ(a.venue(), VenueId::bybit);
  EXPECT_TRUE(a.serves_market(true) && a.serves_market(false));
  EXPECT_EQ(a.native_symbol(false, "1000PEPEUSDT"), "1000PEPEUSDT");
  // False for both markets. This fits the trade tests below, where ids are derived from text and
  // after_id filters nothing.
  EXPECT_FALSE(a.pages_by_id(true) || a.pages_by_id(false));
  EXPECT_EQ(a.stream_chunk(), 50U);
}

// Builds the expected trade with the same text_trade_id reader the ids are defined by, so no id
// number is written out. Size is fixed at 0.5 and symbol at BTCUSDT, and the rows using this
// helper must match. Side 0 is a buy, 1 a sell.
Trade bybit_trade(std::string_view exec_id, std::int64_t ts, double px, std::uint8_t side, bool spot = false) {
  return {.symbol = "BTCUSDT", .px = px, .sz = 0.5, .ts = ts, .id = readers::text_trade_id(json::value(exec_id)),
          .spot = spot, .side = side, .venue = VenueId::bybit};
}

// Rows newest first come back oldest first; equal times keep the answer's order; since is inclusive.
TEST(BybitRest, RecentTradesOldestFirstFromSince) {
  Rig rig;
  // The rows mix cases on purpose: time as text and as a number, "Sell" and "sell", and a foreign
  // symbol on e4. With since at ...002, e1 at ...001 drops out and e2 stays. e3b and e3a share a
  // time and keep the answer's order, so the sort has to be stable.
  rig.answer(listed(R"([
    {"execId":"e4","symbol":"XYZ","price":"104","size":"0.5","side":"Buy","time":"1700000000004"},
    {"execId":"e3b","price":"103.5","size":"0.5","side":"Sell","time":"1700000000003"},
    {"execId":"e3a","price":"103","size":"0.5","side":"sell","time":1700000000003},
    {"execId":"e2","price":"102","size":"0.5","side":"Buy","time":"1700000000002"},
    {"execId":"e1","price":"101","size":"0.5","side":"Buy","time":"1700000000001"}])"));
  const auto trades = run(rig.adapter.recent_trades(true, "BTCUSDT", /*after_id=*/999, 1'700'000'000'002));
  ASSERT_TRUE(trades);
  const std::vector<Trade> want{
      bybit_trade("e2", 1'700'000'000'002, 102, 0, true),
      bybit_trade("e3b", 1'700'000'000'003, 103.5, 1, true),
      bybit_trade("e3a", 1'700'000'000'003, 103, 1, true),
      bybit_trade("e4", 1'700'000'000'004, 104, 0, true),
  };
  EXPECT_EQ(*trades, want) << "the requested symbol, not the row's; the after id filters nothing";
  // One millisecond past the newest row leaves nothing, which is an empty success and not an
  // error.
  EXPECT_TRUE(run(rig.adapter.recent_trades(false, "BTCUSDT", 0, 1'700'000'000'005))->empty());
}

// A trade without an identifier gets none, so the hub tells its duplicates by content; the same
// identifier always gives the same id.
TEST(BybitRest, TradeIds) {
  Rig rig;
  // The repeated "a-1" stays in the list twice, as the adapter does not remove duplicates. An
  // execId that is missing, null or a number gives id 0.
  rig.answer(listed(R"([{"side":"Buy","execId":"a-1"},{"side":"Buy","execId":"a-1"},{"side":"Buy","execId":"a-2"},
                        {"side":"Buy","execId":""},{"side":"Buy"},{"side":"Buy","execId":17},{"side":"Buy","execId":null}])"));
  const auto trades = run(rig.adapter.recent_trades(false, "BTCUSDT", 0, 0));
  ASSERT_TRUE(trades);
  std::vector<std::int64_t> ids;
  for (const auto& trade : *trades) {
    ids.push_back(trade.id);
  }
  const auto a1 = readers::text_trade_id(std::string_view("a-1"));
  EXPECT_EQ(ids, (std::vector<std::int64_t>{a1, a1, readers::text_trade_id(std::string_view("a-2")), 0, 0, 0, 0}));
  // Without this, a reader that returned 0 for any text could pass the comparison above.
  EXPECT_NE(a1, 0);
}

TEST(BybitRest, FundingAndOpenInterestFromTickers) {
  struct Case {
    std::string_view name;
    std::string_view ticker;
    types::FundingPoint funding;
    types::OiPoint oi;
  };
  // The test does not set the rig's clock, so this value has to equal the time the clock starts
  // with; the points are stamped from it.
  const std::int64_t now = 1'700'000'000'000;
  // The sixth funding value repeats the current rate. An interval that is missing or zero falls
  // back to 8 hours, while "4" is kept. Open interest in dollars is taken from openInterestValue:
  // the full case expects 600000, where 12 * 50000.5 would give 600006.
  const Case cases[] = {
      {"full",
       R"({"fundingRate":"0.0001","nextFundingTime":"1700006400000","fundingIntervalHour":"4","markPrice":"50000.5",)"
       R"("indexPrice":"50001","openInterest":"12","openInterestValue":"600000"})",
       {now, VenueId::bybit, "BTCUSDT", 0.0001, 1'700'006'400'000, 0.0001, 4, 50000.5, 50001},
       {now, VenueId::bybit, "BTCUSDT", 600000, 12}},
      {"no_interval_is_eight_hours", R"({"fundingRate":"-0.0002"})",
       {now, VenueId::bybit, "BTCUSDT", -0.0002, 0, -0.0002, 8, 0, 0}, {now, VenueId::bybit, "BTCUSDT", 0, 0}},
      {"zero_interval_is_eight_hours", R"({"fundingIntervalHour":"0"})",
       {now, VenueId::bybit, "BTCUSDT", 0, 0, 0.0, 8, 0, 0}, {now, VenueId::bybit, "BTCUSDT", 0, 0}},
      {"empty_list", "", {now, VenueId::bybit, "BTCUSDT", 0, 0, 0.0, 8, 0, 0}, {now, VenueId::bybit, "BTCUSDT", 0, 0}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Rig rig;
    // One answer serves both operations, since funding and open interest read the same ticker.
    rig.answer(listed(fmt::format("[{}]", test.ticker)));
    const auto funding = run(rig.adapter.funding("BTCUSDT"));
    ASSERT_TRUE(funding);
    EXPECT_EQ(funding->to_value(), test.funding.to_value());
    const auto oi = run(rig.adapter.open_interest("BTCUSDT"));
    ASSERT_TRUE(oi);
    EXPECT_EQ(oi->to_value(), test.oi.to_value());
  }
}

TEST(BybitRest, HistoriesComeOldestFirst) {
  Rig rig;
  // Answers are chosen by URL because this test runs three operations and oi_history sends two
  // different requests. The last return is the ticker, which supplies the mark price of 10.
  rig.rest->answer([](const std::string& url, std::size_t) -> JsonAnswer {
    if (url.find("/kline?") != std::string::npos) {
      // A row is the start time followed by open, high, low, close and volume. The newest comes
      // first, and the oldest has nothing but its time, so the order must be reversed and missing
      // columns must read as zero.
      return listed(R"([["1700000120000","3","4","2","3.5","10","35"],["1700000060000","2","3","1","2.5","20"],["1700000000000"]])");
    }
    if (url.find("/funding/history?") != std::string::npos) {
      return listed(R"([{"symbol":"BTCUSDT","fundingRate":"0.0003","fundingRateTimestamp":"1700057600000"},
                        {"fundingRate":"0.0001","fundingRateTimestamp":"1700028800000"}])");
    }
    if (url.find("/open-interest?") != std::string::npos) {
      return listed(R"([{"openInterest":"3","timestamp":"1700000600000"},{"openInterest":"2","timestamp":"1700000300000"}])");
    }
    return listed(R"([{"markPrice":"10"}])");
  });
  // The range 0 to 1 goes into the query alone: candles far outside it still come back, so the
  // adapter trusts the answer for the range.
  const auto candles = run(rig.adapter.klines("BTCUSDT", "1m", 0, 1));
  ASSERT_TRUE(candles);
  ASSERT_EQ(candles->size(), 3U);
  EXPECT_EQ((*candles)[0].to_value(), (types::LiveCandle{1'700'000'000'000}.to_value())) << "a short row reads zeros";
  EXPECT_EQ((*candles)[1].to_value(), (types::LiveCandle{1'700'000'060'000, 2, 3, 1, 2.5, 20}.to_value()));
  EXPECT_EQ((*candles)[2].to_value(), (types::LiveCandle{1'700'000'120'000, 3, 4, 2, 3.5, 10}.to_value()))
      << "no taker volume, whatever the row holds after the volume";

  const auto funding = run(rig.adapter.funding_history("BTCUSDT", 200));
  ASSERT_TRUE(funding);
  ASSERT_EQ(funding->size(), 2U);
  // History rows carry just a rate and a time. The next funding time, mark and index stay 0, the
  // sixth value is empty, and the interval is the default 8.
  EXPECT_EQ((*funding)[0].to_value(),
            (types::FundingPoint{1'700'028'800'000, VenueId::bybit, "BTCUSDT", 0.0001, 0, std::nullopt, 8, 0, 0}.to_value()));
  EXPECT_EQ((*funding)[1].ts, 1'700'057'600'000);

  const auto oi = run(rig.adapter.oi_history("BTCUSDT"));
  ASSERT_TRUE(oi);
  ASSERT_EQ(oi->size(), 2U);
  // Each historic amount is multiplied by the one current mark price: 2 * 10 = 20 here and 3 * 10
  // = 30 for the later point. The timestamps are those of the history rows, not the clock's.
  EXPECT_EQ((*oi)[0].to_value(), (types::OiPoint{1'700'000'300'000, VenueId::bybit, "BTCUSDT", 20, 2}.to_value()))
      << "base times today's mark price";
  EXPECT_EQ((*oi)[1].usd, 30);
}

// Either request of the open-interest history failing fails the operation with that request's error.
TEST(BybitRest, OiHistoryNeedsBothRequests) {
  for (const std::size_t failing : {0U, 1U}) {
    SCOPED_TRACE(failing);
    Rig rig;
    // Fails by request number, so the loop can break the history request (0) or the ticker request
    // (1) while the other gets a usable answer.
    rig.rest->answer([failing](const std::string&, std::size_t index) -> JsonAnswer {
      if (index == failing) {
        return std::unexpected(fmt::format("HTTP 503 on request {}", index));
      }
      return listed(R"([{"openInterest":"3","timestamp":"1","markPrice":"2"}])");
    });
    EXPECT_EQ(run(rig.adapter.oi_history("BTCUSDT")).error(), fmt::format("HTTP 503 on request {}", failing));
    // The requests run one after the other. If the first fails the ticker is never asked for,
    // giving one request; if the second fails, both were sent.
    EXPECT_EQ(rig.rest->requests().size(), failing + 1);
  }
}

// Values past every range saturate instead of overflowing.
TEST(BybitRest, ExtremeValuesSaturate) {
  Rig rig;
  // Covers three ways past the range of a signed 64-bit time: a huge double, a huge negative
  // double, and 2^64 - 1, which fits an unsigned integer but not a signed one. The price and size
  // overflow a double as text.
  rig.answer(listed(R"([{"side":"Buy","price":"1e999","size":"-1e999","time":1e300,"execId":"x"},
                        {"side":"Buy","time":-1e300},{"side":"Buy","time":18446744073709551615}])"));
  // The lowest possible since is needed to keep the row whose time saturates to the minimum, as
  // the bound is inclusive.
  const auto trades = run(rig.adapter.recent_trades(false, "BTCUSDT", 0, std::numeric_limits<std::int64_t>::min()));
  ASSERT_TRUE(trades);
  ASSERT_EQ(trades->size(), 3U);
  // Sorting by the saturated times moves the answer's second row to the front.
  EXPECT_EQ((*trades)[0].ts, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ((*trades)[1].ts, std::numeric_limits<std::int64_t>::max());
  // The first and third rows both saturate to the maximum, and the stable order puts the first one
  // here, so the infinite price is found at index 1.
  EXPECT_EQ((*trades)[1].px, std::numeric_limits<double>::infinity());
  EXPECT_EQ((*trades)[2].ts, std::numeric_limits<std::int64_t>::max());
}

}  // namespace
}  // namespace kestrune::adapters::bybit_rest_test
