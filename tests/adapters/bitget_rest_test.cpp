/*
 * Checks how BitgetAdapter turns calls into Bitget v2 request paths and turns the JSON answers
 * into typed values. A Rig supplies the adapter together with a fake REST client and a clock the
 * test can set. A test gives the rig its answer first, then drives the operation through run and
 * compares the result, because the answer must be in place before the request asks for it.
 * Expected values are written out by hand, so a change in scaling, ordering or defaults shows up
 * as a mismatch.
 */
#include "adapters/tier2/bitget_adapter.hpp"

#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fakes/recording_rest.hpp"
#include "support/rest_rig.hpp"

namespace kestrune::adapters::bitget_rest_test {
namespace {

namespace json = boost::json;
using types::Trade;
using types::VenueId;

constexpr std::string_view host = "https://api.bitget.com";

using testing::run;
using Rig = testing::RestRig<BitgetAdapter>;

// An answer with this payload under "data", as Bitget sends it.
json::value bitget_answer(std::string_view data) {
  // Doubled braces are literal braces to fmt, and the lone pair takes the payload. The payload
  // goes in unquoted, so the caller passes complete JSON, brackets included; json::parse throws on
  // anything else.
  return json::parse(fmt::format(R"({{"code":"00000","msg":"success","requestTime":1,"data":{}}})", data));
}

TEST(BitgetRest, PathsAndQueries) {
  // A case holds a name, a call and the request it must cause. Results are cast to void because
  // these cases are about the request alone. The arguments 1, 2, 3 of trades_after leave no trace
  // in the path, so any bounds have to be applied to the answer. In symbol_encoded, "&" becomes
  // %26 and "=" becomes %3D, which keeps "A&limit=1" a single symbol value instead of a second
  // limit parameter.
  const testing::PathCase<BitgetAdapter> cases[] = {
      {"meta_futures", [](BitgetAdapter& a) { (void)run(a.meta(false, "BTCUSDT")); },
       {"/api/v2/mix/market/contracts?productType=USDT-FUTURES&symbol=BTCUSDT"}},
      {"meta_spot", [](BitgetAdapter& a) { (void)run(a.meta(true, "ETHUSDC")); },
       {"/api/v2/spot/public/symbols?symbol=ETHUSDC"}},
      {"funding", [](BitgetAdapter& a) { (void)run(a.funding("BTCUSDT")); },
       {"/api/v2/mix/market/ticker?symbol=BTCUSDT&productType=USDT-FUTURES"}},
      {"open_interest", [](BitgetAdapter& a) { (void)run(a.open_interest("ETHUSDT")); },
       {"/api/v2/mix/market/ticker?symbol=ETHUSDT&productType=USDT-FUTURES"}},
      {"recent_trades_futures", [](BitgetAdapter& a) { (void)run(a.recent_trades(false, "BTCUSDT", 0, 0)); },
       {"/api/v2/mix/market/fills?symbol=BTCUSDT&productType=USDT-FUTURES&limit=100"}},
      {"recent_trades_spot", [](BitgetAdapter& a) { (void)run(a.recent_trades(true, "BTCUSDT", 0, 0)); },
       {"/api/v2/spot/market/fills?symbol=BTCUSDT&limit=100"}},
      {"trades_after_is_recent_trades", [](BitgetAdapter& a) { (void)run(a.trades_after(true, "BTCUSDT", 1, 2, 3)); },
       {"/api/v2/spot/market/fills?symbol=BTCUSDT&limit=100"}},
      {"symbol_encoded", [](BitgetAdapter& a) { (void)run(a.funding("A&limit=1")); },
       {"/api/v2/mix/market/ticker?symbol=A%26limit%3D1&productType=USDT-FUTURES"}},
  };
  testing::expect_paths<BitgetAdapter>(cases, VenueId::bitget, host);
}

TEST(BitgetRest, SymbolsAndConstants) {
  Rig rig;
  auto& a = rig.adapter;
  EXPECT_EQ(a.venue(), VenueId::bitget);
  EXPECT_EQ(a.native_symbol(false, "BTCUSDT"), "BTCUSDT");
  EXPECT_EQ(a.native_symbol(true, "ETHUSDC"), "ETHUSDC");
  EXPECT_TRUE(a.serves_market(true) && a.serves_market(false));
  EXPECT_TRUE(a.pages_by_id(true) && a.pages_by_id(false));
  EXPECT_EQ(a.stream_chunk(), 50U);
  EXPECT_EQ(run(a.klines("BTCUSDT", "1m", 0, 1)).error(), "bitget klines: not supported on this venue (TODO)");
  EXPECT_EQ(run(a.spot_klines("BTCUSDT", "1m", 0, 1)).error(), "no spot klines");
  EXPECT_EQ(run(a.trades_between(false, "BTCUSDT", 0, 1, 5)).error(), "history not supported");
  // Unlike the refusals above, this one is a success holding an empty list, so a caller sees no
  // history rather than an error.
  EXPECT_TRUE(run(a.funding_history("BTCUSDT", 200))->empty());
  // Has to stay after the calls above: one rig serves them, and a request sent by any of them
  // would be recorded here.
  EXPECT_TRUE(rig.rest->requests().empty()) << "refusals send nothing";
}

TEST(BitgetRest, Meta) {
  struct Case {
    std::string_view name;
    bool spot;
    std::string_view row;
    types::SymbolMeta want;
  };
  // A futures tick is priceEndStep times ten to the minus pricePlace: place 1 and step 5 give 5 *
  // 0.1 = 0.5. A spot tick and lot come from digit counts, so 2 and 4 give 0.01 and 0.0001.
  // Missing fields read as zero, which differs by market: spot gets 10^0 = 1 for both steps, while
  // futures gets 0 * 1 = 0. Rows without a symbol still yield BTCUSDT, the name that was asked
  // for.
  const Case cases[] = {
      {"futures_tick_from_place_and_end_step", false,
       R"({"symbol":"BTCUSDT","pricePlace":"1","priceEndStep":"5","sizeMultiplier":"0.001","minTradeUSDT":"5"})",
       {"BTCUSDT", 0.5, 0.001, 1, 5, 1}},
      {"futures_numbers", false, R"({"pricePlace":2,"priceEndStep":1,"sizeMultiplier":0.01})",
       {"BTCUSDT", 0.01, 0.01, 1, 0, 2}},
      {"spot_texts", true, R"({"pricePrecision":"2","quantityPrecision":"4","minTradeUSDT":"1"})",
       {"BTCUSDT", 0.01, 0.0001, 1, 1, 2}},
      {"spot_numbers", true, R"({"pricePrecision":2,"quantityPrecision":4})", {"BTCUSDT", 0.01, 0.0001, 1, 0, 2}},
      {"spot_without_precisions", true, R"({})", {"BTCUSDT", 1, 1, 1, 0, 0}},
      {"futures_without_fields", false, R"({})", {"BTCUSDT", 0, 0, 1, 0, 0}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Rig rig;
    rig.answer(bitget_answer(fmt::format("[{}]", test.row)));
    const auto meta = run(rig.adapter.meta(test.spot, "BTCUSDT"));
    ASSERT_TRUE(meta);
    // Steps computed from powers of ten may differ from the literal in the last bits, so these two
    // are compared with a tolerance. They are then overwritten in a copy, which lets the JSON
    // comparison below check the remaining fields exactly.
    EXPECT_DOUBLE_EQ(meta->tick_size, test.want.tick_size);
    EXPECT_DOUBLE_EQ(meta->lot_size, test.want.lot_size);
    auto got = *meta;
    got.tick_size = test.want.tick_size;
    got.lot_size = test.want.lot_size;
    EXPECT_EQ(got.to_json(), test.want.to_json());
  }
}

TEST(BitgetRest, MetaOfAnUnlistedSymbolFails) {
  // Three ways to have no usable row: an empty list, an error code without data, and data that is
  // an object instead of an array. They end in the same error for both markets, and Bitget's own
  // message is not passed on.
  for (const auto answer : {R"({"code":"00000","data":[]})", R"({"code":"40034","msg":"Parameter does not exist"})",
                            R"({"data":{"symbol":"BTCUSDT"}})"}) {
    SCOPED_TRACE(answer);
    for (const bool spot : {false, true}) {
      Rig rig;
      rig.answer(json::parse(answer));
      EXPECT_EQ(run(rig.adapter.meta(spot, "BTCUSDT")).error(), "bitget: unknown BTCUSDT");
    }
  }
}

TEST(BitgetRest, FundingIsDueAtTheNextEightHourMark) {
  struct Case {
    std::string_view name;
    std::int64_t now_ms;
    std::int64_t next_ts;
  };
  // A multiple of eight hours since the epoch, so the marks fall at 00:00, 08:00 and 16:00 UTC.
  constexpr std::int64_t day = 1'700'006'400'000;  // 2023-11-15 00:00 UTC
  constexpr std::int64_t hour = 3'600'000;
  // A time exactly on a mark belongs to the period that starts there: 08:00 gives 16:00, while one
  // millisecond earlier gives 08:00. The last case crosses the day boundary.
  const Case cases[] = {
      {"just_before_eight", day + 8 * hour - 1, day + 8 * hour},
      {"at_eight", day + 8 * hour, day + 16 * hour},
      {"at_midnight", day, day + 8 * hour},
      {"just_before_midnight", day - 1, day},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Rig rig;
    rig.clock.set(test.now_ms);
    rig.answer(bitget_answer(R"([{"symbol":"BTCUSDT","fundingRate":"0.0001","markPrice":"100.5","indexPrice":"100.4"}])"));
    const auto point = run(rig.adapter.funding("BTCUSDT"));
    ASSERT_TRUE(point);
    // The timestamp is the rig's clock, not the answer's requestTime, which is 1. The ticker row
    // has no next funding time, so next_ts is computed from that clock, with the interval fixed at
    // 8 hours.
    EXPECT_EQ(point->to_value(),
              (types::FundingPoint{test.now_ms, VenueId::bitget, "BTCUSDT", 0.0001, test.next_ts, std::nullopt, 8, 100.5,
                                   100.4}
                   .to_value()));
  }
}

TEST(BitgetRest, TickerWithoutDataGivesZeros) {
  Rig rig;
  // An answer without data is an error for meta but not for the ticker operations, which succeed
  // with zeros. A caller therefore can't tell a missing ticker from a true zero by the result's
  // state.
  rig.answer(json::parse(R"({"code":"00000"})"));
  const auto point = run(rig.adapter.funding("BTCUSDT"));
  ASSERT_TRUE(point);
  EXPECT_EQ(point->rate, 0);
  EXPECT_EQ(point->mark, 0);
  const auto oi = run(rig.adapter.open_interest("BTCUSDT"));
  ASSERT_TRUE(oi);
  EXPECT_EQ(oi->to_value(), (types::OiPoint{rig.clock.now_ms(), VenueId::bitget, "BTCUSDT", 0, 0}.to_value()));

  // Replaces the earlier answer on the same rig. The dollar value is holdings times mark price: 20
  // * 50000 = 1,000,000.
  rig.answer(bitget_answer(R"([{"holdingAmount":"20","markPrice":"50000"}])"));
  EXPECT_EQ(run(rig.adapter.open_interest("BTCUSDT"))->to_value(),
            (types::OiPoint{rig.clock.now_ms(), VenueId::bitget, "BTCUSDT", 1'000'000, 20}.to_value()))
      << "holdings are in base units";
}

TEST(BitgetRest, RecentTradesBounds) {
  struct Case {
    std::string_view name;
    std::int64_t after_id;
    std::int64_t since_ms;
    std::vector<std::int64_t> ids;
  };
  // Newest first, as Bitget answers; two fills in one millisecond keep their order.
  const std::string rows = R"([
      {"tradeId":"502","price":"1","size":"1","side":"buy","ts":"1700000000002"},
      {"tradeId":"501","price":"1","size":"1","side":"sell","ts":"1700000000001"},
      {"tradeId":"500","price":"1","size":"1","side":"buy","ts":"1700000000001"},
      {"tradeId":"600","price":"1","size":"1","side":"Buy","ts":"1700000000001"},
      {"tradeId":"499","price":"1","size":"1","side":"sell","ts":"1699999999999"}])";
  // Sorting by time must be stable: 501 and 500 share a millisecond and stay in that order, where
  // simply reversing the answer would swap them. A bound of 0 filters nothing here. Row 600 is
  // what proves the side check, since its id passes both after_id bounds, yet "Buy" keeps it out,
  // so asking after 502 gives an empty list.
  const Case cases[] = {
      {"no_bounds", 0, 0, {499, 501, 500, 502}},
      {"after_id_is_exclusive", 500, 0, {501, 502}},
      {"since_is_inclusive", 0, 1'700'000'000'001, {501, 500, 502}},
      {"after_the_newest", 502, 0, {}},
      {"since_after_every_fill", 0, 1'700'000'000'003, {}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Rig rig;
    rig.answer(bitget_answer(rows));
    const auto trades = run(rig.adapter.recent_trades(false, "BTCUSDT", test.after_id, test.since_ms));
    ASSERT_TRUE(trades);
    std::vector<std::int64_t> ids;
    for (const auto& trade : *trades) {
      ids.push_back(trade.id);
    }
    EXPECT_EQ(ids, test.ids) << "oldest first, a capitalised side skipped";
  }
  Rig rig;
  rig.answer(bitget_answer(R"([{"tradeId":"42","price":"100.5","size":"2","side":"buy","ts":"900"}])"));
  // The last four values are id 42, spot true, side 0 for a buy, and the venue.
  EXPECT_EQ(run(rig.adapter.recent_trades(true, "BTCUSDT", 0, 0)).value(),
            (std::vector<Trade>{{"BTCUSDT", 100.5, 2, 900, 42, true, 0, VenueId::bitget}}))
      << "sizes in base units, no multiplier";
}

}  // namespace
}  // namespace kestrune::adapters::bitget_rest_test
