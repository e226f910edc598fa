/*
 * Runs the KuCoin adapter's REST calls against a recording stub and checks both the values
 * returned and the URLs asked. A test loads an answer into the rig, runs the call to its end and
 * compares. The futures calls lean on the contract answer, whose multiplier turns contract counts
 * into base units and is kept once read, so several tests count requests to show when it is
 * fetched. Rigs are rebuilt where a kept multiplier or an old request count would blur the result.
 */
#include "adapters/tier2/kucoin_adapter.hpp"

#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fakes/recording_rest.hpp"
#include "readers/trade_id.hpp"
#include "support/rest_rig.hpp"

namespace kestrune::adapters::kucoin_rest_test {
namespace {

namespace json = boost::json;
using fakes::RecordingRest;
using types::Trade;
using types::VenueId;

using testing::asks;
using testing::run;
using Rig = testing::RestRig<KucoinAdapter>;

// Wraps the data in KuCoin's success envelope. The text goes in verbatim and must be valid JSON,
// since the parse throws otherwise.
json::value kucoin_answer(std::string_view data) {
  return json::parse(fmt::format(R"({{"code":"200000","data":{}}})", data));
}

// One contract answer that serves funding and open interest alike. "openInterest" is a text
// counting contracts, and "nextFundingRateTime" is a delay in milliseconds, not a point in time.
constexpr std::string_view contract =
    R"({"symbol":"XBTUSDTM","multiplier":0.001,"tickSize":0.1,"lotSize":1,"fundingFeeRate":0.0001,)"
    R"("predictedFundingFeeRate":0.00015,"nextFundingRateTime":3600000,"fundingRateGranularity":28800000,)"
    R"("markPrice":50000,"indexPrice":49990,"openInterest":"2000"})";

// Contracts as given, trades as given.
RecordingRest::Responder contracts_and(std::string trades, std::string contract_data = std::string(contract)) {
  // The responder owns both strings, because it outlives this call inside the stub. A URL with the
  // contracts path gets the contract, any other gets the trades, so a futures trade read can make
  // its two requests in either order.
  return [trades = std::move(trades), contract_data = std::move(contract_data)](const std::string& url,
                                                                                std::size_t) -> JsonAnswer {
    return kucoin_answer(asks(url, "/api/v1/contracts/") ? contract_data : trades);
  };
}

TEST(KucoinRest, PathsAndQueries) {
  // Each entry pairs a call with the URLs it must ask. Spot metadata fetches the whole symbol
  // list, without a query, while futures names one contract in the path. Futures trades are left
  // to a test of their own, because they also need the contract.
  const testing::PathCase<KucoinAdapter> cases[] = {
      {"meta_spot_reads_the_list", [](KucoinAdapter& a) { (void)run(a.meta(true, "BTCUSDT")); },
       {"https://api.kucoin.com/api/v2/symbols"}},
      {"meta_futures", [](KucoinAdapter& a) { (void)run(a.meta(false, "BTCUSDT")); },
       {"https://api-futures.kucoin.com/api/v1/contracts/XBTUSDTM"}},
      {"funding", [](KucoinAdapter& a) { (void)run(a.funding("ETHUSDT")); },
       {"https://api-futures.kucoin.com/api/v1/contracts/ETHUSDTM"}},
      {"open_interest", [](KucoinAdapter& a) { (void)run(a.open_interest("ETHUSDC")); },
       {"https://api-futures.kucoin.com/api/v1/contracts/ETHUSDCM"}},
      {"recent_trades_spot", [](KucoinAdapter& a) { (void)run(a.recent_trades(true, "BTCUSDT", 0, 0)); },
       {"https://api.kucoin.com/api/v1/market/histories?symbol=BTC-USDT"}},
  };
  testing::expect_paths<KucoinAdapter>(cases, VenueId::kucoin, "");
}

// Spot names take a dash before the quote currency; futures names take a trailing M, and BTC
// becomes XBT. That swap applies to the whole base only, so WBTCUSDT keeps its letters. The calls
// here, the refused klines included, must not send a request.
TEST(KucoinRest, NamesAndConstants) {
  Rig rig;
  auto& a = rig.adapter;
  EXPECT_EQ(a.venue(), VenueId::kucoin);
  EXPECT_EQ(a.native_symbol(true, "BTCUSDT"), "BTC-USDT");
  EXPECT_EQ(a.native_symbol(false, "BTCUSDT"), "XBTUSDTM");
  EXPECT_EQ(a.native_symbol(true, "ETHUSDC"), "ETH-USDC");
  EXPECT_EQ(a.native_symbol(false, "ETHUSDC"), "ETHUSDCM");
  EXPECT_EQ(a.native_symbol(false, "WBTCUSDT"), "WBTCUSDTM");
  EXPECT_TRUE(a.serves_market(true) && a.serves_market(false));
  EXPECT_FALSE(a.pages_by_id(true) || a.pages_by_id(false));
  EXPECT_EQ(a.stream_chunk(), 50U);
  EXPECT_EQ(run(a.klines("BTCUSDT", "1m", 0, 1)).error(), "kucoin klines: not supported on this venue (TODO)");
  EXPECT_TRUE(rig.rest->requests().empty());
}

TEST(KucoinRest, Meta) {
  Rig rig;
  // A null entry and a row with nothing but a symbol stand before the wanted one, so the search
  // has to step over both to reach BTC-USDT.
  rig.answer(kucoin_answer(R"([null,{"symbol":"ETH-USDT"},{"symbol":"BTC-USDT","priceIncrement":"0.01","baseIncrement":"0.00000001","minFunds":"0.1"}])"));
  auto meta = run(rig.adapter.meta(true, "BTCUSDT"));
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->to_json(), (types::SymbolMeta{"BTCUSDT", 0.01, 0.00000001, 1, 0.1, 2}.to_json()));
  // The error gives the venue's spelling, SOL-USDT, not the symbol asked for.
  EXPECT_EQ(run(rig.adapter.meta(true, "SOLUSDT")).error(), "kucoin spot: unknown SOL-USDT");

  // The multiplier may come as a number or as text, with the same outcome. The size step is in
  // base units: a lot of 1 contract times 0.001 gives 0.001.
  for (const auto multiplier : {"0.001", R"("0.001")"}) {
    rig.answer(kucoin_answer(fmt::format(R"({{"multiplier":{},"tickSize":0.1,"lotSize":1}})", multiplier)));
    meta = run(rig.adapter.meta(false, "BTCUSDT"));
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->to_json(), (types::SymbolMeta{"BTCUSDT", 0.1, 0.001, 0.001, 0, 1}.to_json())) << multiplier;
  }
}

// A multiplier KuCoin does not give is an error wherever it would scale sizes, and nothing is cached.
TEST(KucoinRest, MissingMultiplierIsAnError) {
  struct Case {
    std::string_view name;
    std::string data;
    std::string error;
  };
  // An absent, zero or unreadable multiplier gives one and the same error with the futures name. A
  // null contract is reported apart, with the common symbol.
  const Case cases[] = {
      {"missing", R"({"tickSize":0.1})", "kucoin: unknown multiplier for XBTUSDTM"},
      {"zero", R"({"multiplier":0})", "kucoin: unknown multiplier for XBTUSDTM"},
      {"text", R"({"multiplier":"x"})", "kucoin: unknown multiplier for XBTUSDTM"},
      {"no_contract", "null", "kucoin: unknown BTCUSDT"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // A fresh rig for each case, so that the counts below start at zero.
    Rig rig;
    rig.rest->answer(contracts_and(R"([{"side":"buy","size":3}])", test.data));
    EXPECT_EQ(run(rig.adapter.meta(false, "BTCUSDT")).error(), test.error);
    EXPECT_EQ(run(rig.adapter.recent_trades(false, "BTCUSDT", 0, 0)).error(), test.error);
    EXPECT_EQ(run(rig.adapter.open_interest("BTCUSDT")).error(), test.error);
    EXPECT_TRUE(run(rig.adapter.funding("BTCUSDT"))) << "funding needs no multiplier";
    // The multiplier is settled before the trades are asked for, so its failure saves the second
    // request.
    EXPECT_EQ(rig.count("/trade/history?"), 0U);
    // One each for metadata, trades, open interest and funding: a failed lookup is asked again by
    // the next call.
    EXPECT_EQ(rig.count("/api/v1/contracts/"), 4U) << "nothing cached";
  }
}

TEST(KucoinRest, FuturesTradesInBaseUnits) {
  Rig rig;
  // The answer lists the newest trade first, mixes number and text sizes, and ends with a row
  // whose "Buy" is capitalised and therefore dropped.
  rig.rest->answer(contracts_and(R"([
      {"sequence":2,"tradeId":"t2","side":"sell","size":3,"price":"100","ts":1700000000002999999},
      {"sequence":1,"tradeId":"t1","side":"buy","size":"5","price":"99","ts":1700000000001000000},
      {"side":"Buy","size":1,"ts":1}])"));
  // The second pass must give the same trades from the multiplier already held, which is why the
  // URLs below show one contract request and two for history.
  for (int read = 0; read < 2; ++read) {
    const auto trades = run(rig.adapter.recent_trades(false, "BTCUSDT", 0, 0));
    ASSERT_TRUE(trades);
    ASSERT_EQ(trades->size(), 2U);
    // Oldest first, the reverse of the answer: 5 contracts at 0.001 make 0.005.
    EXPECT_DOUBLE_EQ((*trades)[0].sz, 0.005);
    EXPECT_EQ((*trades)[0].ts, 1'700'000'000'001);
    EXPECT_DOUBLE_EQ((*trades)[1].sz, 0.003);
    EXPECT_EQ((*trades)[1].side, 1);
    // The id is worked out from the text "t2", not taken from the row's "sequence" of 2.
    EXPECT_EQ((*trades)[1].id, readers::text_trade_id(std::string_view("t2")));
  }
  EXPECT_EQ(rig.urls(), (std::vector<std::string>{"https://api-futures.kucoin.com/api/v1/contracts/XBTUSDTM",
                                                  "https://api-futures.kucoin.com/api/v1/trade/history?symbol=XBTUSDTM",
                                                  "https://api-futures.kucoin.com/api/v1/trade/history?symbol=XBTUSDTM"}));
}

TEST(KucoinRest, SpotTrades) {
  Rig rig;
  rig.answer(kucoin_answer(R"([{"sequence":"1","price":"100","size":"2","side":"buy","time":1999999},
                               {"price":"101","size":"1","side":"sell","time":3000000,"tradeId":""}])"));
  // 1999999 ns gives 1 ms, where rounding would give 2. The second row has no sequence and an
  // empty "tradeId", so its id is 0. Sizes are not scaled on spot.
  EXPECT_EQ(run(rig.adapter.recent_trades(true, "BTCUSDT", 0, 0)).value(),
            (std::vector<Trade>{{"BTCUSDT", 100, 2, 1, 1, true, 0, VenueId::kucoin},
                                {"BTCUSDT", 101, 1, 3, 0, true, 1, VenueId::kucoin}}))
      << "nanoseconds to ms, truncated; spot trades are named by their sequence, none without one";
  // A last argument of 4 empties the list, where 0 kept both trades, which stand at 1 and 3 ms.
  EXPECT_TRUE(run(rig.adapter.recent_trades(true, "BTCUSDT", 0, 4))->empty());
}

TEST(KucoinRest, FundingAndOpenInterest) {
  struct Case {
    std::string_view granularity;
    double interval_h;
  };
  // The period in milliseconds is divided by 3600000, so 28800000 gives 8 hours. Half an hour is
  // lifted to 1, and a null also gives 1.
  const Case cases[] = {{"28800000", 8}, {"3600000", 1}, {"1800000", 1}, {"null", 1}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.granularity);
    Rig rig;
    auto data = json::parse(contract);
    // Parsed rather than stored as text, so that "null" becomes a real JSON null and the others
    // become numbers.
    data.as_object()["fundingRateGranularity"] = json::parse(test.granularity);
    rig.answer(json::object{{"data", data}});
    // The next funding time is the clock's now plus the delay of 3600000 ms. The rig's clock
    // supplies both times, so the comparison can be exact.
    EXPECT_EQ(run(rig.adapter.funding("BTCUSDT"))->to_value(),
              (types::FundingPoint{rig.clock.now_ms(), VenueId::kucoin, "BTCUSDT", 0.0001, rig.clock.now_ms() + 3'600'000,
                                   0.00015, test.interval_h, 50000, 49990}
                   .to_value()));
  }
  Rig rig;
  rig.answer(kucoin_answer(contract));
  // 2000 contracts at 0.001 are 2 in base units, and at a mark price of 50000 they are worth
  // 100000.
  EXPECT_EQ(run(rig.adapter.open_interest("BTCUSDT"))->to_value(),
            (types::OiPoint{rig.clock.now_ms(), VenueId::kucoin, "BTCUSDT", 100'000, 2}.to_value()));
}

}  // namespace
}  // namespace kestrune::adapters::kucoin_rest_test
