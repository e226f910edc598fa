/*
 * Checks the Gate REST adapter against recorded answers: which URLs it asks for and how it turns
 * documents into metadata, trades, funding and open interest. A rig holds the adapter, a fake REST
 * client that logs requests, and a clock. Futures sizes come in contracts, so reading trades first
 * needs the contract's multiplier, which is fetched once and then reused. Many tests therefore
 * check the request log as well as the result, to tell a remembered multiplier from one fetched
 * again.
 */
#include "adapters/tier2/gate_adapter.hpp"

#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fakes/recording_rest.hpp"
#include "support/expect_trades.hpp"
#include "support/rest_rig.hpp"

namespace kestrune::adapters::gate_rest_test {
namespace {

namespace json = boost::json;
using fakes::RecordingRest;
using types::Trade;
using types::VenueId;

constexpr std::string_view host = "https://api.gateio.ws";

using testing::asks;
using testing::run;
using Rig = testing::RestRig<GateAdapter>;

// Numbers come as text in some members and as plain numbers in others, and both must be read. The
// times are in seconds.
constexpr std::string_view contract_doc =
    R"({"name":"BTC_USDT","quanto_multiplier":"0.01","order_price_round":"0.1","mark_price":"50000",)"
    R"("index_price":"49990","funding_rate":"0.0001","funding_rate_indicative":"0.00012",)"
    R"("funding_next_apply":1700006400,"funding_interval":28800,"position_size":1200})";

// Contract documents with this multiplier member, trades as given.
RecordingRest::Responder contracts_and(std::string trades, std::string multiplier = R"("quanto_multiplier":"0.01")") {
  // The strings are moved into the lambda, so the responder owns them after this function has
  // returned. The URL alone picks the answer: a contract request gets the document and all others
  // get the trades, spot reads included.
  return [trades = std::move(trades), contract = fmt::format(R"({{"order_price_round":"0.1",{}}})", multiplier)](
             const std::string& url, std::size_t) -> JsonAnswer {
    return json::parse(asks(url, "/futures/usdt/contracts/") ? contract : trades);
  };
}

TEST(GateRest, PathsAndQueries) {
  // Results are thrown away because only the requested path counts. US100USDT is asked for as
  // NAS100_USDT except in spot metadata. In the last case the slashes turn into %2F, so the symbol
  // stays a single path segment, and a name without a known quote gets _USDT appended.
  const testing::PathCase<GateAdapter> cases[] = {
      {"meta_futures", [](GateAdapter& a) { (void)run(a.meta(false, "BTCUSDT")); },
       {"/api/v4/futures/usdt/contracts/BTC_USDT"}},
      {"meta_spot", [](GateAdapter& a) { (void)run(a.meta(true, "ETHUSDC")); }, {"/api/v4/spot/currency_pairs/ETH_USDC"}},
      // Spot metadata alone keeps the plain pair name.
      {"meta_spot_index", [](GateAdapter& a) { (void)run(a.meta(true, "US100USDT")); },
       {"/api/v4/spot/currency_pairs/US100_USDT"}},
      {"meta_futures_index", [](GateAdapter& a) { (void)run(a.meta(false, "US100USDT")); },
       {"/api/v4/futures/usdt/contracts/NAS100_USDT"}},
      {"funding", [](GateAdapter& a) { (void)run(a.funding("US100USDT")); }, {"/api/v4/futures/usdt/contracts/NAS100_USDT"}},
      {"open_interest", [](GateAdapter& a) { (void)run(a.open_interest("ETHUSDT")); },
       {"/api/v4/futures/usdt/contracts/ETH_USDT"}},
      {"recent_trades_spot", [](GateAdapter& a) { (void)run(a.recent_trades(true, "US100USDT", 0, 0)); },
       {"/api/v4/spot/trades?currency_pair=NAS100_USDT&limit=1000"}},
      {"symbol_encoded", [](GateAdapter& a) { (void)run(a.funding("A/../B")); },
       {"/api/v4/futures/usdt/contracts/A%2F..%2FB_USDT"}},
  };
  testing::expect_paths<GateAdapter>(cases, VenueId::gate, host);
}

TEST(GateRest, SymbolsAndConstants) {
  Rig rig;
  auto& a = rig.adapter;
  EXPECT_EQ(a.venue(), VenueId::gate);
  EXPECT_EQ(a.native_symbol(false, "BTCUSDT"), "BTC_USDT");
  EXPECT_EQ(a.native_symbol(true, "US100USDT"), "NAS100_USDT");
  // The index rename belongs to the USDT pair; the USDC pair keeps its plain name.
  EXPECT_EQ(a.native_symbol(false, "US100USDC"), "US100_USDC");
  EXPECT_TRUE(a.serves_market(true) && a.serves_market(false));
  EXPECT_TRUE(a.pages_by_id(true) && a.pages_by_id(false));
  EXPECT_EQ(a.stream_chunk(), 50U);
  EXPECT_EQ(run(a.klines("BTCUSDT", "1m", 0, 1)).error(), "gate klines: not supported on this venue (TODO)");
  // The fixed error of klines, like the names and constants above, must come without any request.
  EXPECT_TRUE(rig.rest->requests().empty());
}

TEST(GateRest, Meta) {
  Rig rig;
  rig.answer(json::parse(contract_doc));
  auto meta = run(rig.adapter.meta(false, "BTCUSDT"));
  ASSERT_TRUE(meta);
  // The multiplier 0.01 is expected twice, as the lot size and in the member after it. The price
  // step 0.1 has one decimal, hence precision 1.
  EXPECT_EQ(meta->to_json(), (types::SymbolMeta{"BTCUSDT", 0.1, 0.01, 0.01, 0, 1}.to_json()));

  // Precision counts the decimals of the price step and ignores its digits: 0.5 gives 1 just as
  // 0.1 does, and a step of 1 gives 0. The multiplier is a plain number here, where the document
  // above has text.
  for (const auto& [round, precision] : {std::pair{"0.01", 2U}, {"0.5", 1U}, {"1", 0U}}) {
    rig.answer(json::parse(fmt::format(R"({{"quanto_multiplier":0.001,"order_price_round":"{}"}})", round)));
    EXPECT_EQ(run(rig.adapter.meta(false, "BTCUSDT"))->price_precision, precision) << round;
  }

  // Spot gives digit counts instead of steps: precision 2 means a price step of 0.01, and
  // amount_precision 4 means a lot of 0.0001. Spot amounts are in coins already, so the multiplier
  // is 1.
  rig.answer(json::parse(R"({"id":"BTC_USDT","precision":2,"amount_precision":"4","min_quote_amount":"3"})"));
  meta = run(rig.adapter.meta(true, "BTCUSDT"));
  ASSERT_TRUE(meta);
  EXPECT_DOUBLE_EQ(meta->lot_size, 0.0001);
  // The lot was just compared with room for rounding. Setting it to the literal keeps a difference
  // in the last bit from failing the exact JSON comparison below.
  meta->lot_size = 0.0001;
  EXPECT_EQ(meta->to_json(), (types::SymbolMeta{"BTCUSDT", 0.01, 0.0001, 1, 3, 2}.to_json()));
}

// A multiplier Gate does not give is an error wherever it would scale sizes: never a 0 that zeroes every
// trade, never a 1 that counts contracts as coins.
TEST(GateRest, MissingMultiplierIsAnError) {
  struct Case {
    std::string_view name;
    // Holds a whole JSON member, name included, so the first case can leave the multiplier out by
    // giving another member.
    std::string multiplier;
  };
  const Case cases[] = {
      {"missing", R"("x":1)"},
      {"zero", R"("quanto_multiplier":"0")"},
      {"negative", R"("quanto_multiplier":-0.01)"},
      {"not_a_number", R"("quanto_multiplier":"abc")"},
      {"nan", R"("quanto_multiplier":"nan")"},
      {"infinite", R"("quanto_multiplier":"1e999")"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // A new rig for each case starts the request counts at zero and carries no multiplier over
    // from the case before.
    Rig rig;
    rig.rest->answer(contracts_and(R"([{"size":3,"price":"1","create_time_ms":5}])", test.multiplier));
    const std::string error = "gate: unknown multiplier for BTC_USDT";
    EXPECT_EQ(run(rig.adapter.meta(false, "BTCUSDT")).error(), error);
    EXPECT_EQ(run(rig.adapter.recent_trades(false, "BTCUSDT", 0, 0)).error(), error);
    EXPECT_EQ(run(rig.adapter.open_interest("BTCUSDT")).error(), error);
    EXPECT_TRUE(run(rig.adapter.funding("BTCUSDT"))) << "funding needs no multiplier";
    EXPECT_EQ(rig.count("/futures/usdt/trades?"), 0U) << "no trades read that could not be sized";
    // The four calls above (metadata, trades, open interest, funding) each ask for the contract
    // again, because a failed lookup is not remembered.
    EXPECT_EQ(rig.count("/futures/usdt/contracts/"), 4U) << "nothing cached";
  }
  Rig rig;
  // An array in place of an object counts as no document, even with a good multiplier inside. The
  // error then names the symbol as the caller wrote it, not the venue's BTC_USDT.
  rig.answer(json::parse(R"([{"quanto_multiplier":"0.01"}])"));
  EXPECT_EQ(run(rig.adapter.meta(false, "BTCUSDT")).error(), "gate: unknown BTCUSDT") << "no document";
  EXPECT_EQ(run(rig.adapter.meta(true, "BTCUSDT")).error(), "gate: unknown BTCUSDT");
}

TEST(GateRest, FuturesTradesLearnTheMultiplierOnce) {
  Rig rig;
  // The sign of size gives the side: -3 is a sell of 3 x 0.01 = 0.03. The second row has only
  // create_time, in seconds, so its time is multiplied by 1000. The row of size 0 is dropped.
  rig.rest->answer(contracts_and(R"([{"id":7,"size":-3,"price":"100","create_time_ms":1700000000123.9,"contract":"BTC_USDT"},
                                     {"id":6,"size":"2","price":"99","create_time":1700000000,"contract":"BTC_USDT"},
                                     {"id":5,"size":0,"price":"99","create_time_ms":1}])"));
  for (int read = 0; read < 2; ++read) {
    const auto trades = run(rig.adapter.recent_trades(false, "BTCUSDT", 0, 0));
    ASSERT_TRUE(trades);
    ASSERT_EQ(trades->size(), 2U);
    // Gate answers newest first, but the adapter returns oldest first, so id 6 leads although it
    // is second in the answer.
    EXPECT_EQ((*trades)[0], (Trade{"BTCUSDT", 99, 0.02, 1'700'000'000'000, 6, false, 0, VenueId::gate}));
    EXPECT_DOUBLE_EQ((*trades)[1].sz, 0.03);
    EXPECT_EQ((*trades)[1].side, 1);
    // The fraction is cut off, not rounded: 1700000000123.9 reads as ...123.
    EXPECT_EQ((*trades)[1].ts, 1'700'000'000'123);
  }
  // Two reads make three requests: the contract once, before the first trades, then the trades
  // twice.
  EXPECT_EQ(rig.urls(), (std::vector<std::string>{fmt::format("{}/api/v4/futures/usdt/contracts/BTC_USDT", host),
                                                  fmt::format("{}/api/v4/futures/usdt/trades?contract=BTC_USDT&limit=1000", host),
                                                  fmt::format("{}/api/v4/futures/usdt/trades?contract=BTC_USDT&limit=1000", host)}));
}

TEST(GateRest, TradeRows) {
  struct Case {
    std::string_view name;
    bool spot;
    std::string_view row;
    // Empty when the row must be dropped instead of becoming a trade.
    std::optional<Trade> want;
  };
  // Spot rows need a side in lower case, and a futures size does not replace it. Futures rows need
  // a size that is a number other than zero; the text "5" gives 5 x 0.01 = 0.05. A null
  // create_time_ms falls back to create_time, so 2 s becomes 2000 ms, while a missing price or id
  // reads as 0.
  const Case cases[] = {
      {"spot", true, R"({"id":"42","side":"sell","amount":"0.5","price":"100.5","create_time_ms":"123.9"})",
       Trade{"BTCUSDT", 100.5, 0.5, 123, 42, true, 1, VenueId::gate}},
      {"spot_side_capitalised", true, R"({"side":"Buy","amount":"1"})", std::nullopt},
      {"spot_without_side", true, R"({"amount":"1","size":2})", std::nullopt},
      {"futures_sell", false, R"({"id":1,"size":-3,"price":"2","create_time_ms":123.456})",
       Trade{"BTCUSDT", 2, 0.03, 123, 1, false, 1, VenueId::gate}},
      {"futures_size_text", false, R"({"size":"5","create_time_ms":null,"create_time":2})",
       Trade{"BTCUSDT", 0, 0.05, 2000, 0, false, 0, VenueId::gate}},
      {"futures_size_zero", false, R"({"size":0})", std::nullopt},
      {"futures_size_unparsable", false, R"({"size":"abc"})", std::nullopt},
      {"futures_size_not_a_number", false, R"({"size":"nan"})", std::nullopt},
      {"futures_size_bool", false, R"({"size":true})", std::nullopt},
      {"futures_without_size", false, R"({"side":"buy","amount":1})", std::nullopt},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Rig rig;
    rig.rest->answer(contracts_and(fmt::format("[{}]", test.row)));
    // The lowest possible since lets no row be filtered by time, so a missing trade means that the
    // row itself was refused.
    const auto trades = run(rig.adapter.recent_trades(test.spot, "BTCUSDT", 0, std::numeric_limits<std::int64_t>::min()));
    ASSERT_TRUE(trades);
    testing::expect_trades(*trades, test.want ? std::vector<Trade>{*test.want} : std::vector<Trade>{});
  }
}

TEST(GateRest, FundingAndOpenInterest) {
  struct Case {
    std::string_view name;
    std::string_view interval;
    double interval_h;
  };
  // Seconds become hours: 28800 / 3600 = 8. Half an hour is expected as 1, and so is a missing
  // interval.
  const Case cases[] = {{"eight_hours", "28800", 8}, {"half_an_hour", "1800", 1}, {"four_hours", "14400", 4},
                        {"missing", "null", 1}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Rig rig;
    auto doc = json::parse(contract_doc);
    doc.as_object()["funding_interval"] = json::parse(test.interval);
    rig.answer(doc);
    const auto point = run(rig.adapter.funding("BTCUSDT"));
    ASSERT_TRUE(point);
    EXPECT_EQ(point->to_value(), (types::FundingPoint{rig.clock.now_ms(), VenueId::gate, "BTCUSDT", 0.0001,
                                                      1'700'006'400'000, 0.00012, test.interval_h, 50000, 49990}
                                      .to_value()));
  }
  Rig rig;
  rig.answer(json::parse(contract_doc));
  // 1200 contracts x 0.01 = 12 coins, and 12 x the mark price of 50000 = 600000.
  EXPECT_EQ(run(rig.adapter.open_interest("BTCUSDT"))->to_value(),
            (types::OiPoint{rig.clock.now_ms(), VenueId::gate, "BTCUSDT", 600'000, 12}.to_value()))
      << "contracts in base units, at the mark";
  // A document without any funding member still gives a point, with zero for the forecast and one
  // hour for the interval.
  rig.answer(json::parse(R"({"quanto_multiplier":"0.01"})"));
  const auto empty = run(rig.adapter.funding("BTCUSDT"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->predicted, 0) << "always present";
  EXPECT_EQ(empty->interval_h, 1);
}

TEST(GateRest, RecentTradesSinceAndOrder) {
  Rig rig;
  rig.answer(json::parse(R"([{"id":3,"side":"buy","create_time_ms":"30"},{"id":2,"side":"sell","create_time_ms":"20"},
                             {"id":1,"side":"buy","create_time_ms":"20"},{"id":0,"side":"buy","create_time_ms":"10"}])"));
  // The after-id 99 lies above all the ids here, so a filter on it would leave nothing. With since
  // 20 the row at 10 goes, and the two rows at exactly 20 stay.
  const auto trades = run(rig.adapter.recent_trades(true, "BTCUSDT", 99, 20));
  ASSERT_TRUE(trades);
  std::vector<std::int64_t> ids;
  for (const auto& trade : *trades) {
    ids.push_back(trade.id);
  }
  EXPECT_EQ(ids, (std::vector<std::int64_t>{2, 1, 3})) << "since inclusive, equal times in answer order, after-id unused";
  // One past the newest time, 30, gives an empty list and not an error.
  EXPECT_TRUE(run(rig.adapter.recent_trades(true, "BTCUSDT", 0, 31))->empty());
}

}  // namespace
}  // namespace kestrune::adapters::gate_rest_test
