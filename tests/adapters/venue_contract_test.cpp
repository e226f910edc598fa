// What every adapter of the registry promises of its REST operations, whatever the venue: a request's
// error reaches the caller word for word, and an answer of any shape gives zeros or skipped rows, never a
// failure (but for an instrument the venue does not list) and never a crash. Also the venues' own tables
// of malformed rows.
#include "adapters/venue_registry.hpp"

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fakes/recording_rest.hpp"
#include "support/rest_rig.hpp"

namespace kestrune::adapters::venue_contract_test {
namespace {

using types::VenueId;

// Runs the call to its end and keeps only its error: an empty optional means it succeeded. That
// drops the result type, which differs between operations, so one table can hold them all.
template <typename T>
std::optional<std::string> error_of(VenueCall<T> call) {
  auto result = testing::run(std::move(call));
  return result ? std::nullopt : std::optional<std::string>(result.error());
}

// One REST operation with fixed arguments, wrapped so that a test can run it on whichever adapter
// it is given and look at nothing but the error.
struct Operation {
  std::string_view name;
  std::function<std::optional<std::string>(Venue&)> error;
  // An instrument the answer does not list, or whose contract size it lacks: meta, and what sizes trades.
  bool may_refuse_an_answer = false;
};

// Both contract tests run every row of this table on each venue's adapter, so an operation added
// here is covered by both. One without the flag has to come back without error or with a fixed
// refusal, whatever JSON the venue sends; recent spot trades are such a case, while recent
// perpetual trades may need a contract size first.
const Operation operations[] = {
    {"meta_perp", [](Venue& v) { return error_of(v.meta(false, "BTCUSDT")); }, true},
    {"meta_spot", [](Venue& v) { return error_of(v.meta(true, "BTCUSDT")); }, true},
    {"recent_trades_perp", [](Venue& v) { return error_of(v.recent_trades(false, "BTCUSDT", 0, 0)); }, true},
    {"recent_trades_spot", [](Venue& v) { return error_of(v.recent_trades(true, "BTCUSDT", 7, 0)); }},
    {"trades_after", [](Venue& v) { return error_of(v.trades_after(false, "BTCUSDT", 5, 0, 9)); }, true},
    {"klines", [](Venue& v) { return error_of(v.klines("BTCUSDT", "1m", 0, 60'000)); }},
    {"spot_klines", [](Venue& v) { return error_of(v.spot_klines("BTCUSDT", "1m", 0, 60'000)); }},
    {"open_interest", [](Venue& v) { return error_of(v.open_interest("BTCUSDT")); }, true},
    {"funding", [](Venue& v) { return error_of(v.funding("BTCUSDT")); }},
    {"funding_history", [](Venue& v) { return error_of(v.funding_history("BTCUSDT", 200)); }},
    {"oi_history", [](Venue& v) { return error_of(v.oi_history("BTCUSDT")); }},
    {"trades_between", [](Venue& v) { return error_of(v.trades_between(false, "BTCUSDT", 0, 60'000, 3)); }},
};

// The fixed refusals of operations a venue does not offer.
bool is_refusal(const std::string& error) {
  return error == no_spot_klines_text || error == history_not_supported_text ||
         error.ends_with(": not supported on this venue (TODO)");
}

// Takes the test parameters from the registry itself, so an adapter added there is tested without
// a change here. The REST fake gets no responder, since only venue() is asked of the adapters.
std::vector<VenueId> registry_venues() {
  std::vector<VenueId> venues;
  for (const auto& adapter : venue_registry(std::make_shared<fakes::RecordingRest>())) {
    venues.push_back(adapter->venue());
  }
  return venues;
}

class VenueContract : public ::testing::TestWithParam<VenueId> {
protected:
  // Builds a whole new registry on the given REST fake and picks the one venue under test from it.
  // The caller keeps its own pointer to the fake, to read the recorded requests afterwards.
  std::shared_ptr<Venue> adapter_with(const std::shared_ptr<fakes::RecordingRest>& rest) const {
    return adapter_for(venue_registry(rest), GetParam());
  }
};

TEST_P(VenueContract, RequestErrorsPassThroughUnchanged) {
  const std::string error = "rate limited (venue)";
  for (const auto& operation : operations) {
    SCOPED_TRACE(operation.name);
    // Each operation gets a fake of its own, so the request list below holds only what this
    // operation asked for.
    auto rest = std::make_shared<fakes::RecordingRest>(
        [&](const std::string&, std::size_t) -> JsonAnswer { return std::unexpected(error); });
    const auto got = operation.error(*adapter_with(rest));
    // An operation that sent no request had no venue error to pass on: it may succeed by itself or
    // refuse with a fixed text, but not report anything else.
    if (rest->requests().empty()) {
      EXPECT_TRUE(!got || is_refusal(*got)) << *got;
      continue;
    }
    // Whole texts are compared, so a venue name put in front or a reworded error fails here, and
    // so does a success that swallows the error.
    EXPECT_EQ(got, error);
    for (const auto& request : rest->requests()) {
      EXPECT_EQ(request.venue, GetParam()) << "on the venue's own budget";
    }
  }
}

// Answers that are JSON but of every wrong shape, as a changed or broken venue might send them.
constexpr std::string_view malformed_answers[] = {
    "null",
    "true",
    "-7",
    R"("text")",
    "[]",
    "{}",
    R"([null,true,7,"x",[],{}])",
    R"({"result":null,"data":null,"code":"0"})",
    R"({"result":{"list":[null,7,"x",[],{},{"side":7,"price":{},"time":"abc"}]}})",
    R"({"result":{"list":{"side":"Buy"}}})",
    R"({"data":[null,7,"x",[[]],{},{"side":"buy","px":[],"sz":{},"ts":"1.5","tradeId":null}]})",
    R"({"data":{"side":"buy"}})",
    R"([[{},[],null,"1e999",-1e300,"nan"],[1e300],{"a":1,"m":"true","p":"x"}])",
    R"({"symbols":[{"symbol":"BTCUSDT","filters":[null,{"filterType":7},{"filterType":"PRICE_FILTER","tickSize":[]}]}]})",
    R"({"data":[{"ctVal":"-1","tickSz":"nan","lotSz":{}}],"result":{"list":[{"priceFilter":7,"lotSizeFilter":[]}]}})",
    R"({"data":[{"fundingTime":-9223372036854775808,"nextFundingTime":9223372036854775807}]})",
    R"({"result":{"list":[{"fundingIntervalHour":"-1e999","nextFundingTime":1e300,"openInterest":"inf"}]}})",
};

// Every answer is tried against every operation, and an exception that escapes an adapter fails
// the test just as a wrong error does.
TEST_P(VenueContract, MalformedAnswersNeverFail) {
  for (const auto answer : malformed_answers) {
    SCOPED_TRACE(answer);
    const auto value = boost::json::parse(answer);
    // Every request gets the same value whatever its address, so a lookup of the instrument is met
    // with the malformed answer as well.
    auto rest = std::make_shared<fakes::RecordingRest>(
        [&](const std::string&, std::size_t) -> JsonAnswer { return value; });
    const auto adapter = adapter_with(rest);
    for (const auto& operation : operations) {
      SCOPED_TRACE(operation.name);
      const auto got = operation.error(*adapter);
      // An unknown-instrument error is accepted only if the table allows it for the operation, the
      // text starts with the venue's name and it contains ": unknown ". Testing got first keeps
      // the rest from reading an empty optional.
      const bool unknown = got && operation.may_refuse_an_answer &&
                           got->starts_with(types::venue_name(GetParam())) && got->find(": unknown ") != std::string::npos;
      EXPECT_TRUE(!got || is_refusal(*got) || unknown) << *got;
    }
    // Positioning has a tighter bound than the operations of the table: it has to succeed on every
    // one of these answers, with no refusal allowed.
    EXPECT_TRUE(testing::run(adapter->positioning("BTCUSDT")));
  }
}

// What the venues that size trades by contract answer for the instrument, so the rows can be read.
struct InstrumentAnswer {
  VenueId venue;
  std::string_view path;  // part of the instrument request's address
  std::string_view answer;
};
// The contract size is 0.01 in each, in the shape and under the name that venue uses. Bybit, OKX
// and Bitget have no entry: all their requests get the malformed answer, and their rows have to be
// read all the same.
constexpr InstrumentAnswer instrument_answers[] = {
    {VenueId::gate, "/futures/usdt/contracts/", R"({"quanto_multiplier":"0.01"})"},
    {VenueId::mexc, "/contract/detail?", R"({"data":{"contractSize":0.01}})"},
    {VenueId::htx, "/swap_contract_info?", R"({"data":[{"contract_size":0.01}]})"},
    {VenueId::kucoin, "/api/v1/contracts/", R"({"data":{"multiplier":0.01}})"},
};

// The venue's instrument answer for its instrument requests, `value` for every other one.
fakes::RecordingRest::Responder with_instrument(VenueId venue, const boost::json::value& value) {
  // The lambda holds value by reference, so the caller's value must outlive every use of the
  // responder.
  return [venue, &value](const std::string& url, std::size_t) -> JsonAnswer {
    for (const auto& instrument : instrument_answers) {
      if (instrument.venue == venue && url.find(instrument.path) != std::string::npos) {
        return boost::json::parse(instrument.answer);
      }
    }
    return value;
  };
}

// Rows of every wrong shape, venue by venue: a row without what a trade needs is skipped, every kline row
// is a candle, and a value that cannot be read is 0.
TEST(VenueRows, MalformedRowsAreSkippedOrZero) {
  // One answer and how many trades and candles it must give. The same answer is read both as a
  // trade list and as a kline list, so the counts can differ: Bybit's rows_of_every_kind gives 0
  // trades but 6 candles.
  struct Case {
    VenueId venue;
    std::string_view name;
    std::string_view answer;
    std::size_t trades;
    std::size_t candles;  // no_klines: the venue offers none
    bool without_ids = false;  // no row has an identifier the venue's way
  };
  // The largest size_t cannot be mistaken for a real count. 0 would not do, as it is what an
  // answer without rows gives.
  constexpr std::size_t no_klines = std::numeric_limits<std::size_t>::max();
  // What makes a row a trade differs by venue. Bybit, OKX, Bitget and KuCoin need a known side,
  // HTX a known direction inside a batch, Gate a size that reads as a number other than 0 (-2
  // counts too), and MEXC a T of 1 or 2, as number or text. Such a row counts whatever else is
  // unreadable: Bybit's members_wrong_kind gives 4 trades although none has a usable price.
  const Case cases[] = {
      {VenueId::bybit, "array_answer", "[1,2,3]", 0, 0},
      {VenueId::bybit, "string_answer", R"("result")", 0, 0},
      {VenueId::bybit, "result_not_object", R"({"result":[{"side":"Buy"}]})", 0, 0},
      {VenueId::bybit, "list_not_array", R"({"result":{"list":{"side":"Buy"}}})", 0, 0},
      {VenueId::bybit, "list_null", R"({"result":{"list":null}})", 0, 0},
      {VenueId::bybit, "rows_of_every_kind", R"({"result":{"list":[null,true,7,"Buy",[],{}]}})", 0, 6},
      {VenueId::bybit, "side_not_text", R"({"result":{"list":[{"side":1},{"side":null},{"side":{"v":"Buy"}}]}})", 0, 3},
      {VenueId::bybit, "members_wrong_kind",
       R"({"result":{"list":[{"side":"Buy","price":{},"size":[],"time":"abc","execId":5},)"
       R"({"side":"Sell","price":"1e999","size":"-0","time":1e300,"execId":""},)"
       R"({"side":"Sell","price":"nan","time":-1e300,"execId":null},)"
       R"({"side":"Buy","time":"99999999999999999999999"}]}})",
       4, 4, true},
      {VenueId::bybit, "kline_elements_wrong_kind",
       R"({"result":{"list":[[{},[],null,true,"x","1e999"],"row",[1e300,"2"]]}})", 0, 3},
      {VenueId::bybit, "deeply_nested", R"({"result":{"list":[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]}})", 0, 1},

      {VenueId::okx, "array_answer", R"([{"side":"buy"}])", 0, 0},
      {VenueId::okx, "string_answer", R"("data")", 0, 0},
      {VenueId::okx, "data_not_array", R"({"data":{"side":"buy"}})", 0, 0},
      {VenueId::okx, "data_null", R"({"data":null})", 0, 0},
      {VenueId::okx, "error_answer", R"({"code":"51001","msg":"Instrument ID does not exist","data":[]})", 0, 0},
      {VenueId::okx, "rows_of_every_kind", R"({"data":[null,true,7,"buy",[],{}]})", 0, 6},
      {VenueId::okx, "side_not_a_word", R"({"data":[{"side":"BUY"},{"side":1},{"side":null},{"side":["buy"]}]})", 0, 4},
      {VenueId::okx, "members_wrong_kind",
       R"({"data":[{"side":"buy","px":{},"sz":[],"ts":"abc","tradeId":"x1"},)"
       R"({"side":"sell","px":"1e999","sz":"-0","ts":1e300,"tradeId":1.5},)"
       R"({"side":"sell","px":"nan","ts":-1e300,"tradeId":null},)"
       R"({"side":"buy","ts":"99999999999999999999999","tradeId":"-99999999999999999999"}]})",
       4, 4},
      {VenueId::okx, "kline_elements_wrong_kind", R"({"data":[[{},[],null,true,"x","1e999"],"row",[1e300,"2"]]})", 0, 3},

      {VenueId::bitget, "array_answer", R"([{"side":"buy"}])", 0, no_klines},
      {VenueId::bitget, "data_not_array", R"({"data":{"side":"buy"}})", 0, no_klines},
      {VenueId::bitget, "data_null", R"({"code":"00000","data":null})", 0, no_klines},
      {VenueId::bitget, "error_answer", R"({"code":"40034","msg":"Parameter does not exist","data":[]})", 0, no_klines},
      {VenueId::bitget, "rows_of_every_kind", R"({"data":[null,true,7,"buy",[],{}]})", 0, no_klines},
      {VenueId::bitget, "side_not_a_word", R"({"data":[{"side":"BUY"},{"side":0},{"side":null},{"side":{}}]})", 0, no_klines},
      {VenueId::bitget, "members_wrong_kind",
       R"({"data":[{"side":"buy","price":{},"size":[],"ts":"abc","tradeId":"x1"},)"
       R"({"side":"sell","price":"1e999","size":"-0","ts":1e300,"tradeId":1.5},)"
       R"({"side":"sell","price":"nan","ts":-1e300,"tradeId":null},)"
       R"({"side":"buy","ts":"99999999999999999999999","tradeId":"-99999999999999999999"}]})",
       4, no_klines},

      {VenueId::gate, "object_answer", R"({"size":1,"contract":"BTC_USDT"})", 0, no_klines},
      {VenueId::gate, "rows_of_every_kind", R"([null,true,7,"buy",[],{}])", 0, no_klines},
      {VenueId::gate, "size_wrong_kind",
       R"([{"size":true},{"size":{}},{"size":[1]},{"size":"x"},{"size":0},{"size":"nan"},{"size":null},{"side":"buy"}])", 0,
       no_klines},
      {VenueId::gate, "members_wrong_kind",
       R"([{"size":1,"price":{},"create_time_ms":"abc","id":"x"},{"size":"-1e300","price":"1e999","create_time_ms":1e300},)"
       R"({"size":-2,"create_time":"99999999999999999999"},{"size":3,"create_time_ms":null,"create_time":9223372036854775807}])",
       4, no_klines},

      {VenueId::mexc, "data_not_array", R"({"data":{"T":1}})", 0, no_klines},
      {VenueId::mexc, "rows_of_every_kind", R"({"data":[null,true,7,"x",[],{}]})", 0, no_klines},
      {VenueId::mexc, "codes_wrong_kind", R"({"data":[{"T":"buy"},{"T":3},{"T":null},{"T":[1]},{"T":{}},{"T":-1}]})", 0,
       no_klines},
      {VenueId::mexc, "members_wrong_kind", R"({"data":[{"T":1,"p":{},"v":[],"t":"abc"},{"T":"2","p":"1e999","v":"-0","t":1e300}]})",
       2, no_klines, true},

      {VenueId::htx, "data_not_array", R"({"data":{"data":[{"direction":"buy"}]}})", 0, no_klines},
      {VenueId::htx, "batches_of_every_kind",
       R"({"data":[null,7,"x",[],{},{"data":null},{"data":{"direction":"buy"}},{"data":[null,7,{},{"direction":"BUY"}]}]})", 0,
       no_klines},
      {VenueId::htx, "members_wrong_kind",
       R"({"data":[{"data":[{"direction":"buy","price":{},"amount":[],"ts":"abc","tradeId":"x"},)"
       R"({"direction":"sell","quantity":"1e999","tradeId":null,"id":{}},{"direction":"sell","quantity":null,"amount":"-1"}]}]})",
       3, no_klines, true},

      {VenueId::kucoin, "data_not_array", R"({"data":{"side":"buy"}})", 0, no_klines},
      {VenueId::kucoin, "rows_of_every_kind", R"({"data":[null,true,7,"buy",[],{}]})", 0, no_klines},
      {VenueId::kucoin, "members_wrong_kind",
       R"({"data":[{"side":"buy","price":{},"size":[],"ts":"abc","tradeId":7},{"side":"sell","size":"1e999","ts":1e300,"tradeId":""},)"
       R"({"side":"sell","ts":-1e300},{"side":"buy","ts":"99999999999999999999999"}]})",
       4, no_klines, true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(fmt::format("{} {}", types::venue_name(test.venue), test.name));
    const auto value = boost::json::parse(test.answer);
    auto rest = std::make_shared<fakes::RecordingRest>(with_instrument(test.venue, value));
    // A new registry for each case, so that no case leans on what an adapter read in an earlier
    // one.
    const auto adapter = adapter_for(venue_registry(rest), test.venue);
    // The last argument is the lowest 64-bit number, so no row can lie below it and one whose time
    // reads as 0 still counts.
    const auto trades =
        testing::run(adapter->recent_trades(false, "BTCUSDT", 0, std::numeric_limits<std::int64_t>::min()));
    ASSERT_TRUE(trades);
    EXPECT_EQ(trades->size(), test.trades);
    for (const auto& trade : *trades) {
      EXPECT_EQ(trade.symbol, "BTCUSDT") << "the requested symbol";
      // Checked only for cases where no row carries an id in the venue's form; there 0 means that
      // the trade has none.
      if (test.without_ids) {
        EXPECT_EQ(trade.id, 0);
      }
    }
    // Rows without a time count as the oldest at 0, so a start of 0 ends a paged reading after one page.
    const auto candles = testing::run(adapter->klines("BTCUSDT", "1m", 0, std::numeric_limits<std::int64_t>::max()));
    // A venue without klines must answer with an error, not with an empty list. The continue then
    // keeps the count below from reading a missing result.
    if (test.candles == no_klines) {
      EXPECT_FALSE(candles);
      continue;
    }
    ASSERT_TRUE(candles);
    // Each element of the row list counts, whatever its kind: kline_elements_wrong_kind holds an
    // array, a text and a short array, which makes 3.
    EXPECT_EQ(candles->size(), test.candles);
  }
}

INSTANTIATE_TEST_SUITE_P(Registry, VenueContract, ::testing::ValuesIn(registry_venues()),
                         [](const ::testing::TestParamInfo<VenueId>& info) {
                           // The venue's name becomes the end of the test's name, and gtest wants
                           // such names unique and made of letters, digits and underscores only.
                           return std::string(types::venue_name(info.param));
                         });

}  // namespace
}  // namespace kestrune::adapters::venue_contract_test
