/*
 * Runs the MEXC REST adapter against a scripted transport and compares both what each operation
 * returns and which requests it sent. Each rig holds an adapter, a recording fake and a clock; a
 * test sets a responder that picks its answer by URL, runs an operation to its end, then reads the
 * result and the recorded requests. The contract size links the operations: it comes from the
 * detail answer, stays in the adapter once learnt, and turns deal sizes and open interest from
 * contracts into base units. A new rig therefore means that the size has to be asked for again.
 */
#include "adapters/tier2/mexc_adapter.hpp"

#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fakes/recording_rest.hpp"
#include "support/expect_trades.hpp"
#include "support/rest_rig.hpp"

namespace kestrune::adapters::mexc_rest_test {
namespace {

namespace json = boost::json;
using fakes::RecordingRest;
using types::Trade;
using types::VenueId;

constexpr std::string_view host = "https://contract.mexc.com";

using testing::asks;
using testing::run;
using Rig = testing::RestRig<MexcAdapter>;

json::value mexc_answer(std::string_view data) {
  // Doubled braces are literal braces to fmt. The data goes in unquoted, so it must be valid JSON
  // by itself, such as null, [] or an object; a malformed text makes json::parse throw inside the
  // responder.
  return json::parse(fmt::format(R"({{"success":true,"code":0,"data":{}}})", data));
}

constexpr std::string_view detail = R"({"symbol":"BTC_USDT","contractSize":0.0001,"priceUnit":0.1,"volUnit":1,"priceScale":1})";
// The open interest and funding tests expect figures worked out from these numbers, so a change
// here must be carried over to them.
constexpr std::string_view ticker = R"({"symbol":"BTC_USDT","fairPrice":50000,"indexPrice":49990,"holdVol":2000})";

// Details, tickers and funding as given; anything else is these deals.
RecordingRest::Responder answers(std::string deals, std::string detail_data = std::string(detail)) {
  // The responder is called long after this function has returned, so it owns both strings; views
  // of the parameters would dangle.
  return [deals = std::move(deals), detail_data = std::move(detail_data)](const std::string& url,
                                                                          std::size_t) -> JsonAnswer {
    if (asks(url, "/contract/detail?")) {
      return mexc_answer(detail_data);
    }
    if (asks(url, "/contract/ticker?")) {
      return mexc_answer(ticker);
    }
    if (asks(url, "/contract/funding_rate/")) {
      return mexc_answer(R"({"symbol":"BTC_USDT","fundingRate":0.0001,"collectCycle":8,"nextSettleTime":1700006400000})");
    }
    return mexc_answer(deals);
  };
}

TEST(MexcRest, PathsAndQueries) {
  // The paths of a case are listed in the order in which the requests must go out.
  const testing::PathCase<MexcAdapter> cases[] = {
      {"meta", [](MexcAdapter& a) { (void)run(a.meta(false, "BTCUSDT")); }, {"/api/v1/contract/detail?symbol=BTC_USDT"}},
      {"funding_ticker_first", [](MexcAdapter& a) { (void)run(a.funding("ETHUSDC")); },
       {"/api/v1/contract/ticker?symbol=ETH_USDC", "/api/v1/contract/funding_rate/ETH_USDC"}},
      // The contract size is not known yet: the detail is asked for first.
      {"open_interest", [](MexcAdapter& a) { (void)run(a.open_interest("XAGUSDT")); },
       {"/api/v1/contract/detail?symbol=SILVER_USDT", "/api/v1/contract/ticker?symbol=SILVER_USDT"}},
      {"recent_trades", [](MexcAdapter& a) { (void)run(a.recent_trades(false, "US100USDT", 0, 0)); },
       {"/api/v1/contract/detail?symbol=NAS100_USDT", "/api/v1/contract/deals/NAS100_USDT?limit=100"}},
      {"symbol_encoded", [](MexcAdapter& a) { (void)run(a.funding("A?x=1")); },
       {"/api/v1/contract/ticker?symbol=A%3Fx%3D1_USDT", "/api/v1/contract/funding_rate/A%3Fx%3D1_USDT"}},
  };
  // Answers of the right shape, so each operation gets through all its requests.
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // A new rig for each case starts with no recorded requests and no contract size learnt, which
    // the cases that expect a detail request first depend on.
    Rig rig;
    rig.rest->answer(answers("[]"));
    test.call(rig.adapter);
    std::vector<fakes::RestRequest> want;
    for (const auto path : test.paths) {
      want.push_back({VenueId::mexc, fmt::format("{}{}", host, path), 1});
    }
    // Whole vectors are compared, so an extra, missing or swapped request fails the case, as does
    // a wrong venue or weight.
    EXPECT_EQ(rig.rest->requests(), want);
  }
}

TEST(MexcRest, NativeNames) {
  Rig rig;
  // The cases cover the renamed bases (XAG becomes SILVER, US100 becomes NAS100, while XAU stays),
  // a quote split off the end (ETHUSDC gives ETH_USDC), and a symbol without a known quote, which
  // gets USDT: PEPE gives PEPE_USDT.
  const std::pair<std::string_view, std::string_view> names[] = {
      {"XAGUSDT", "SILVER_USDT"}, {"US100USDT", "NAS100_USDT"}, {"BTCUSDT", "BTC_USDT"},
      {"ETHUSDC", "ETH_USDC"},    {"BTCUSD", "BTC_USD"},        {"XAUUSDT", "XAU_USDT"},
      {"PEPE", "PEPE_USDT"},
  };
  for (const auto& [symbol, name] : names) {
    EXPECT_EQ(rig.adapter.native_symbol(false, symbol), name);
    EXPECT_EQ(rig.adapter.native_symbol(true, symbol), name) << "whatever the market";
  }
}

// The spot market is not MEXC's: refused or empty, and nothing is asked.
TEST(MexcRest, SpotAndKlinesRefusedUnasked) {
  Rig rig;
  auto& a = rig.adapter;
  EXPECT_EQ(a.venue(), VenueId::mexc);
  EXPECT_FALSE(a.serves_market(true));
  EXPECT_TRUE(a.serves_market(false));
  EXPECT_FALSE(a.pages_by_id(true) || a.pages_by_id(false));
  EXPECT_EQ(a.stream_chunk(), 50U);
  EXPECT_EQ(run(a.meta(true, "BTCUSDT")).error(), "mexc spot: not supported on this venue (TODO)");
  EXPECT_EQ(run(a.klines("BTCUSDT", "1m", 0, 1)).error(), "mexc klines: not supported on this venue (TODO)");
  // Spot trades come back as an empty success, where meta and klines give an error.
  EXPECT_TRUE(run(a.recent_trades(true, "BTCUSDT", 0, 0))->empty());
  // Has to stay after the calls above, since it shows that none of them reached the transport.
  EXPECT_TRUE(rig.rest->requests().empty());
}

TEST(MexcRest, MetaAndContractSize) {
  Rig rig;
  // A volUnit of 10 instead of 1 makes the lot size differ from the contract size, so mixing up
  // the two would show.
  rig.rest->answer(answers(R"([{"p":100,"v":5,"T":2,"t":900}])",
                           R"({"contractSize":"0.0001","priceUnit":"0.1","volUnit":"10","priceScale":"1"})"));
  const auto meta = run(rig.adapter.meta(false, "BTCUSDT"));
  ASSERT_TRUE(meta);
  // One lot is volUnit contracts in base units: 10 x 0.0001 = 0.001.
  EXPECT_DOUBLE_EQ(meta->lot_size, 0.001);
  // The lot size is a product and may differ from the literal in its last bits. It is checked with
  // a tolerance above and then overwritten in a copy, so that the remaining fields can be compared
  // exactly as JSON.
  auto got = *meta;
  got.lot_size = 0.001;
  EXPECT_EQ(got.to_json(), (types::SymbolMeta{"BTCUSDT", 0.1, 0.001, 0.0001, 0, 1}.to_json()))
      << "numbers sent as texts read the same";
  const auto trades = run(rig.adapter.recent_trades(false, "BTCUSDT", 0, 0));
  ASSERT_TRUE(trades);
  ASSERT_EQ(trades->size(), 1U);
  // 5 contracts x 0.0001 = 0.0005 base units.
  EXPECT_DOUBLE_EQ(trades->front().sz, 0.0005);
  EXPECT_EQ(rig.count("/contract/detail?"), 1U) << "the size learnt by meta is used";
}

// A contract size MEXC does not give is an error wherever it would scale sizes; nothing is cached, so the
// next call asks again.
TEST(MexcRest, MissingContractSizeIsAnError) {
  struct Case {
    std::string_view name;
    std::string detail;
    std::string error;
  };
  // The two messages tell two failures apart: a detail object without a usable size names the
  // contract, BTC_USDT, while data that is no object at all means an unknown symbol and names
  // BTCUSDT.
  const Case cases[] = {
      {"missing", R"({"priceUnit":0.1})", "mexc: unknown contract size for BTC_USDT"},
      {"zero", R"({"contractSize":0})", "mexc: unknown contract size for BTC_USDT"},
      {"text_not_a_number", R"({"contractSize":"abc"})", "mexc: unknown contract size for BTC_USDT"},
      {"unlisted", "null", "mexc: unknown BTCUSDT"},
      {"data_not_object", "[]", "mexc: unknown BTCUSDT"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Rig rig;
    rig.rest->answer(answers(R"([{"p":100,"v":5,"T":1,"t":900}])", test.detail));
    EXPECT_EQ(run(rig.adapter.meta(false, "BTCUSDT")).error(), test.error);
    EXPECT_EQ(run(rig.adapter.recent_trades(false, "BTCUSDT", 0, 0)).error(), test.error);
    EXPECT_EQ(run(rig.adapter.open_interest("BTCUSDT")).error(), test.error);
    // One detail request for each of the three calls; a remembered failure would make this fewer.
    EXPECT_EQ(rig.count("/contract/detail?"), 3U);
    // The error comes back before the request whose numbers the size would have scaled.
    EXPECT_EQ(rig.count("/contract/deals/") + rig.count("/contract/ticker?"), 0U);
  }
}

TEST(MexcRest, FundingInterval) {
  struct Case {
    std::string_view cycle;
    double interval_h;
  };
  // The cycle is pasted into the JSON as it stands, so null is a JSON null and the last case a
  // JSON string, read like the number. A cycle of 0, below 0 or null gives an interval of 1 hour.
  const Case cases[] = {{"8", 8}, {"4", 4}, {"1", 1}, {"0", 1}, {"-8", 1}, {"null", 1}, {R"("8")", 8}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.cycle);
    Rig rig;
    rig.rest->answer([&](const std::string& url, std::size_t) -> JsonAnswer {
      if (asks(url, "/contract/ticker?")) {
        return mexc_answer(ticker);
      }
      return mexc_answer(fmt::format(R"({{"fundingRate":"0.0001","collectCycle":{},"nextSettleTime":1700006400000}})", test.cycle));
    });
    const auto point = run(rig.adapter.funding("BTCUSDT"));
    ASSERT_TRUE(point);
    // The point joins both answers: rate, next settlement and interval come from the funding
    // answer, 50000 and 49990 from the ticker's fairPrice and indexPrice. Its time is the rig's
    // clock.
    EXPECT_EQ(point->to_value(), (types::FundingPoint{rig.clock.now_ms(), VenueId::mexc, "BTCUSDT", 0.0001,
                                                      1'700'006'400'000, std::nullopt, test.interval_h, 50000, 49990}
                                      .to_value()));
  }
}

TEST(MexcRest, FundingStopsWhenTheTickerFails) {
  Rig rig;
  // The ticker is the first of the two requests, so its error ends the call and reaches the caller
  // unchanged.
  rig.rest->answer([](const std::string& url, std::size_t) -> JsonAnswer {
    if (asks(url, "/contract/ticker?")) {
      return std::unexpected(std::string("HTTP 503 for ticker"));
    }
    return mexc_answer("{}");
  });
  EXPECT_EQ(run(rig.adapter.funding("BTCUSDT")).error(), "HTTP 503 for ticker");
  EXPECT_EQ(rig.rest->requests().size(), 1U) << "the funding rate is not asked";
}

TEST(MexcRest, OpenInterestInBaseUnits) {
  Rig rig;
  rig.rest->answer(answers("[]"));
  // holdVol counts contracts: 2000 x 0.0001 = 0.2 base units, worth 0.2 x 50000 = 10,000 at the
  // fair price.
  EXPECT_EQ(run(rig.adapter.open_interest("BTCUSDT"))->to_value(),
            (types::OiPoint{rig.clock.now_ms(), VenueId::mexc, "BTCUSDT", 10'000, 0.2}.to_value()));
}

TEST(MexcRest, Deals) {
  struct Case {
    std::string_view name;
    std::string_view rows;
    std::int64_t since_ms;
    std::vector<Trade> want;
  };
  // T decides the side: 1 is a buy (side 0), 2 is a sell (side 1), and a row with another T or
  // none is dropped. Sizes are scaled, so v 5 gives 0.0005, and the trade id is 0 throughout. A
  // since_ms of 11 drops the deal at 10.
  const Case cases[] = {
      {"sell", R"([{"p":100,"v":5,"T":2,"O":1,"M":2,"t":900}])", 0,
       {{"BTCUSDT", 100, 0.0005, 900, 0, false, 1, VenueId::mexc}}},
      {"buy_texts", R"([{"p":"100","v":"5","T":"1","t":"900"}])", 0, {{"BTCUSDT", 100, 0.0005, 900, 0, false, 0, VenueId::mexc}}},
      {"other_codes_dropped", R"([{"p":1,"v":1,"T":3,"t":1},{"p":1,"v":1,"t":1},{"p":1,"v":1,"T":0,"t":1}])", 0, {}},
      {"newest_first_comes_back_oldest_first", R"([{"p":2,"v":1,"T":1,"t":20},{"p":1,"v":1,"T":2,"t":10}])", 0,
       {{"BTCUSDT", 1, 0.0001, 10, 0, false, 1, VenueId::mexc}, {"BTCUSDT", 2, 0.0001, 20, 0, false, 0, VenueId::mexc}}},
      {"since_after_every_deal", R"([{"p":1,"v":1,"T":1,"t":10}])", 11, {}},
      {"data_not_array", R"({"p":1,"v":1,"T":1,"t":10})", 0, {}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Rig rig;
    rig.rest->answer(answers(std::string(test.rows)));
    const auto trades = run(rig.adapter.recent_trades(false, "BTCUSDT", 0, test.since_ms));
    // Dropped rows and data that is not an array still count as success, with an empty list.
    ASSERT_TRUE(trades);
    testing::expect_trades(*trades, test.want);
  }
}

}  // namespace
}  // namespace kestrune::adapters::mexc_rest_test
