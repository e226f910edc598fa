/*
 * Checks the HTX REST adapter with canned answers: the URLs it asks for, and the metadata, trades,
 * funding and open interest it reads from them. Spot and swap differ in host, symbol form and
 * trade ids, so most tests cover both. Swap amounts count contracts and need a contract size,
 * which is fetched before the first trades and then reused; spot amounts are taken as they are.
 * The request log shows when that size was fetched and that no trades were asked for without it.
 */
#include "adapters/tier2/htx_adapter.hpp"

#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fakes/recording_rest.hpp"
#include "support/rest_rig.hpp"

namespace kestrune::adapters::htx_rest_test {
namespace {

namespace json = boost::json;
using fakes::RecordingRest;
using types::Trade;
using types::VenueId;

using testing::asks;
using testing::run;
using Rig = testing::RestRig<HtxAdapter>;

// Wraps the data in HTX's usual envelope. It is spliced in as raw JSON, so it can be an array, an
// object or an empty one.
json::value htx_answer(std::string_view data) {
  return json::parse(fmt::format(R"({{"status":"ok","data":{},"ts":1}})", data));
}

// Contract information with this size, trade batches as given.
RecordingRest::Responder contracts_and(std::string batches, std::string contract_size = "0.001") {
  // Both strings are moved into the lambda, so the responder owns them after the function returns.
  // The size is raw JSON too, which lets a test pass null or a quoted text. Any other URL gets the
  // batches, spot reads included.
  return [batches = std::move(batches), contract_size = std::move(contract_size)](const std::string& url,
                                                                                  std::size_t) -> JsonAnswer {
    if (asks(url, "/swap_contract_info?")) {
      return htx_answer(fmt::format(R"([{{"contract_code":"BTC-USDT","contract_size":{},"price_tick":0.1}}])", contract_size));
    }
    return htx_answer(batches);
  };
}

TEST(HtxRest, PathsAndQueries) {
  // Spot names are lower case without a separator, swap names upper case with a dash. XYZ has no
  // known quote, so it is asked for as XYZ-USDT.
  const testing::PathCase<HtxAdapter> cases[] = {
      {"meta_spot", [](HtxAdapter& a) { (void)run(a.meta(true, "BTCUSDT")); },
       {"https://api.huobi.pro/v1/settings/common/symbols?symbols=btcusdt"}},
      {"meta_swap", [](HtxAdapter& a) { (void)run(a.meta(false, "ETHUSDC")); },
       {"https://api.hbdm.com/linear-swap-api/v1/swap_contract_info?contract_code=ETH-USDC"}},
      {"funding", [](HtxAdapter& a) { (void)run(a.funding("BTCUSDT")); },
       {"https://api.hbdm.com/linear-swap-api/v1/swap_funding_rate?contract_code=BTC-USDT"}},
      {"open_interest", [](HtxAdapter& a) { (void)run(a.open_interest("XYZ")); },
       {"https://api.hbdm.com/linear-swap-api/v1/swap_open_interest?contract_code=XYZ-USDT"}},
      {"recent_trades_spot", [](HtxAdapter& a) { (void)run(a.recent_trades(true, "BTCUSDT", 0, 0)); },
       {"https://api.huobi.pro/market/history/trade?symbol=btcusdt&size=2000"}},
  };
  // The host is left empty because spot and swap live on different ones; the cases give whole URLs
  // instead.
  testing::expect_paths<HtxAdapter>(cases, VenueId::htx, "");
}

TEST(HtxRest, NamesAndConstants) {
  Rig rig;
  auto& a = rig.adapter;
  EXPECT_EQ(a.venue(), VenueId::htx);
  EXPECT_EQ(a.native_symbol(true, "BTCUSDT"), "btcusdt");
  EXPECT_EQ(a.native_symbol(false, "BTCUSDT"), "BTC-USDT");
  EXPECT_EQ(a.native_symbol(true, "ETHUSDC"), "ethusdc");
  EXPECT_EQ(a.native_symbol(false, "XYZ"), "XYZ-USDT");
  EXPECT_TRUE(a.serves_market(true) && a.serves_market(false));
  EXPECT_FALSE(a.pages_by_id(true) || a.pages_by_id(false));
  EXPECT_EQ(a.stream_chunk(), 50U);
  // The fixed error needs no request, as the empty log below confirms.
  EXPECT_EQ(run(a.klines("BTCUSDT", "1m", 0, 1)).error(), "htx klines: not supported on this venue (TODO)");
  EXPECT_TRUE(rig.rest->requests().empty());
}

TEST(HtxRest, Meta) {
  Rig rig;
  // HTX gives digit counts: tpp 2 means a price step of 0.01 and precision 2, and tap 6 means a
  // lot of 0.000001.
  rig.answer(htx_answer(R"([{"symbol":"btcusdt","tpp":2,"tap":6,"minov":"5"}])"));
  auto meta = run(rig.adapter.meta(true, "BTCUSDT"));
  ASSERT_TRUE(meta);
  EXPECT_DOUBLE_EQ(meta->lot_size, 0.000001);
  // Already compared with room for rounding; the literal goes in so that the exact JSON comparison
  // does not fail on the last bit.
  meta->lot_size = 0.000001;
  EXPECT_EQ(meta->to_json(), (types::SymbolMeta{"BTCUSDT", 0.01, 0.000001, 1, 5, 2}.to_json()));

  // The size 0.001 is expected twice, as the lot and in the member after it. The price step 0.1
  // gives precision 1.
  rig.answer(htx_answer(R"([{"contract_size":0.001,"price_tick":0.1}])"));
  meta = run(rig.adapter.meta(false, "BTCUSDT"));
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->to_json(), (types::SymbolMeta{"BTCUSDT", 0.1, 0.001, 0.001, 0, 1}.to_json()));

  for (const bool spot : {true, false}) {
    // An empty list is how an unknown symbol shows up here, and the error text tells spot from
    // swap.
    rig.answer(htx_answer("[]"));
    EXPECT_EQ(run(rig.adapter.meta(spot, "BTCUSDT")).error(), spot ? "htx spot: unknown BTCUSDT" : "htx: unknown BTCUSDT");
  }
}

// A contract size HTX does not give is an error wherever it would scale sizes, and nothing is cached.
TEST(HtxRest, MissingContractSizeIsAnError) {
  // Each entry is raw JSON for the size, so the third is a quoted text and not a number.
  for (const auto size : {"null", "0", R"("abc")", "-1"}) {
    SCOPED_TRACE(size);
    Rig rig;
    rig.rest->answer(contracts_and(R"([{"data":[{"direction":"buy","amount":2,"ts":1}]}])", size));
    EXPECT_EQ(run(rig.adapter.meta(false, "BTCUSDT")).error(), "htx: unknown contract size for BTC-USDT");
    EXPECT_EQ(run(rig.adapter.recent_trades(false, "BTCUSDT", 0, 0)).error(), "htx: unknown contract size for BTC-USDT");
    // Metadata and trades each ask once: the failure of the first is not remembered for the
    // second.
    EXPECT_EQ(rig.count("/swap_contract_info?"), 2U);
    EXPECT_EQ(rig.count("/history/trade?"), 0U);
  }
}

TEST(HtxRest, SwapTradesLearnTheContractSizeOnce) {
  Rig rig;
  // Trades sit in batches, each with its own data list. Dropped are the row with a capitalised
  // direction, the batch whose data is an object, and the entries that are no batches, which
  // leaves two trades.
  rig.rest->answer(contracts_and(R"([
      {"data":[{"direction":"sell","amount":2,"quantity":0.002,"price":100,"ts":20,"id":7}]},
      {"data":[{"direction":"buy","amount":5,"price":99,"ts":10,"tradeId":4,"id":9},{"direction":"Buy","amount":1}]},
      {"data":{"direction":"buy"}},7,null])"));
  for (int read = 0; read < 2; ++read) {
    const auto trades = run(rig.adapter.recent_trades(false, "BTCUSDT", 0, 0));
    ASSERT_TRUE(trades);
    ASSERT_EQ(trades->size(), 2U);
    // The older trade comes first, at time 10 before 20. It has both a tradeId of 4 and an id of
    // 9, and the id is the one used.
    EXPECT_EQ((*trades)[0].id, 9) << "swap trades are named by their id, on both roads";
    // No quantity is given in this row, so 5 contracts x 0.001 = 0.005.
    EXPECT_DOUBLE_EQ((*trades)[0].sz, 0.005) << "contracts times the size";
    EXPECT_EQ((*trades)[1].id, 7);
    EXPECT_DOUBLE_EQ((*trades)[1].sz, 0.002) << "quantity when given";
    EXPECT_EQ((*trades)[1].side, 1);
  }
  // Three requests for two reads: the size once, then the trades twice.
  EXPECT_EQ(rig.urls(), (std::vector<std::string>{
                            "https://api.hbdm.com/linear-swap-api/v1/swap_contract_info?contract_code=BTC-USDT",
                            "https://api.hbdm.com/linear-swap-ex/market/history/trade?contract_code=BTC-USDT&size=300",
                            "https://api.hbdm.com/linear-swap-ex/market/history/trade?contract_code=BTC-USDT&size=300"}));
}

TEST(HtxRest, SpotTradesIgnoreContractSizes) {
  Rig rig;
  // Spot rows' "id" is a float past 2^64; the trade's id is "trade-id", the stream's "tradeId".
  rig.rest->answer(contracts_and(R"([{"data":[
      {"direction":"buy","amount":2,"quantity":9,"price":1,"ts":5,"id":136108764379348400430265987,"trade-id":3},
      {"direction":"sell","amount":1,"price":1,"ts":4,"id":7}]}])"));
  // Has the adapter learn the size 0.001 first, so a spot read that wrongly used it would show
  // 0.002 instead of 2.
  ASSERT_TRUE(run(rig.adapter.meta(false, "BTCUSDT")));
  // Spot takes amount and passes over quantity, so the size is 2 and not 9. The row without a
  // trade-id gets id 0, although it has an id of 7.
  EXPECT_EQ(run(rig.adapter.recent_trades(true, "BTCUSDT", 0, 0)).value(),
            (std::vector<Trade>{{"BTCUSDT", 1, 1, 4, 0, true, 1, VenueId::htx}, {"BTCUSDT", 1, 2, 5, 3, true, 0, VenueId::htx}}));
  EXPECT_TRUE(run(rig.adapter.recent_trades(true, "BTCUSDT", 0, 6))->empty()) << "since after every trade";
}

TEST(HtxRest, FundingAndOpenInterest) {
  Rig rig;
  rig.rest->answer([](const std::string& url, std::size_t) -> JsonAnswer {
    // Funding data is one object, while open interest comes as a list.
    if (asks(url, "swap_funding_rate")) {
      return htx_answer(R"({"funding_rate":"0.0001","estimated_rate":"0.0002","next_funding_time":"1700006400000"})");
    }
    return htx_answer(R"([{"volume":10,"amount":12.5,"value":600000,"contract_code":"BTC-USDT"}])");
  });
  // The answer holds no interval and no prices, so the point has 8 hours, and 0 for both mark and
  // index.
  EXPECT_EQ(run(rig.adapter.funding("BTCUSDT"))->to_value(),
            (types::FundingPoint{rig.clock.now_ms(), VenueId::htx, "BTCUSDT", 0.0001, 1'700'006'400'000, 0.0002, 8, 0, 0}
                 .to_value()));
  // The value and the amount are taken as given, 600000 and 12.5; the volume of 10 appears nowhere
  // in the point.
  EXPECT_EQ(run(rig.adapter.open_interest("BTCUSDT"))->to_value(),
            (types::OiPoint{rig.clock.now_ms(), VenueId::htx, "BTCUSDT", 600000, 12.5}.to_value()));
  // An answer with no members still makes a point, with zeros for the forecast and the next time,
  // and not an error.
  rig.answer(htx_answer("{}"));
  const auto empty = run(rig.adapter.funding("BTCUSDT"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->predicted, 0);
  EXPECT_EQ(empty->next_ts, 0);
}

}  // namespace
}  // namespace kestrune::adapters::htx_rest_test
