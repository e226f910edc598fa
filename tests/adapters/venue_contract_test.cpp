// What every adapter of the registry promises of its REST operations, whatever the venue: a request's
// error reaches the caller word for word, and an answer of any shape gives zeros or skipped rows, never a
// failure (but for an instrument the venue does not list) and never a crash.
#include "adapters/venue_registry.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "fakes/recording_rest.hpp"
#include "support/rest_rig.hpp"

namespace kestrune::adapters {
namespace {

using types::VenueId;

template <typename T>
std::optional<std::string> error_of(VenueCall<T> call) {
  auto result = testing::run(std::move(call));
  return result ? std::nullopt : std::optional<std::string>(result.error());
}

struct Operation {
  std::string_view name;
  std::function<std::optional<std::string>(Venue&)> error;
  bool may_refuse_an_answer = false;  // meta: an instrument the answer does not list
};

const Operation operations[] = {
    {"meta_perp", [](Venue& v) { return error_of(v.meta(false, "BTCUSDT")); }, true},
    {"meta_spot", [](Venue& v) { return error_of(v.meta(true, "BTCUSDT")); }, true},
    {"recent_trades_perp", [](Venue& v) { return error_of(v.recent_trades(false, "BTCUSDT", 0, 0)); }},
    {"recent_trades_spot", [](Venue& v) { return error_of(v.recent_trades(true, "BTCUSDT", 7, 0)); }},
    {"trades_after", [](Venue& v) { return error_of(v.trades_after(false, "BTCUSDT", 5, 0, 9)); }},
    {"klines", [](Venue& v) { return error_of(v.klines("BTCUSDT", "1m", 0, 60'000)); }},
    {"spot_klines", [](Venue& v) { return error_of(v.spot_klines("BTCUSDT", "1m", 0, 60'000)); }},
    {"open_interest", [](Venue& v) { return error_of(v.open_interest("BTCUSDT")); }},
    {"funding", [](Venue& v) { return error_of(v.funding("BTCUSDT")); }},
    {"funding_history", [](Venue& v) { return error_of(v.funding_history("BTCUSDT", 200)); }},
    {"oi_history", [](Venue& v) { return error_of(v.oi_history("BTCUSDT")); }},
    {"trades_between", [](Venue& v) { return error_of(v.trades_between(false, "BTCUSDT", 0, 60'000, 3)); }},
};

// The fixed refusals of operations a venue does not offer.
bool is_refusal(const std::string& error) {
  return error == no_spot_klines_text || error == history_not_supported_text;
}

std::vector<VenueId> registry_venues() {
  std::vector<VenueId> venues;
  for (const auto& adapter : venue_registry(std::make_shared<fakes::RecordingRest>())) {
    venues.push_back(adapter->venue());
  }
  return venues;
}

class VenueContract : public ::testing::TestWithParam<VenueId> {
protected:
  std::shared_ptr<Venue> adapter_with(const std::shared_ptr<fakes::RecordingRest>& rest) const {
    return adapter_for(venue_registry(rest), GetParam());
  }
};

TEST_P(VenueContract, RequestErrorsPassThroughUnchanged) {
  const std::string error = "rate limited (venue)";
  for (const auto& operation : operations) {
    SCOPED_TRACE(operation.name);
    auto rest = std::make_shared<fakes::RecordingRest>(
        [&](const std::string&, std::size_t) -> JsonAnswer { return std::unexpected(error); });
    const auto got = operation.error(*adapter_with(rest));
    if (rest->requests().empty()) {
      EXPECT_TRUE(!got || is_refusal(*got)) << *got;
      continue;
    }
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

TEST_P(VenueContract, MalformedAnswersNeverFail) {
  for (const auto answer : malformed_answers) {
    SCOPED_TRACE(answer);
    const auto value = boost::json::parse(answer);
    auto rest = std::make_shared<fakes::RecordingRest>(
        [&](const std::string&, std::size_t) -> JsonAnswer { return value; });
    const auto adapter = adapter_with(rest);
    for (const auto& operation : operations) {
      SCOPED_TRACE(operation.name);
      const auto got = operation.error(*adapter);
      EXPECT_TRUE(!got || is_refusal(*got) || operation.may_refuse_an_answer) << *got;
    }
    EXPECT_TRUE(testing::run(adapter->positioning("BTCUSDT")));
  }
}

INSTANTIATE_TEST_SUITE_P(Registry, VenueContract, ::testing::ValuesIn(registry_venues()),
                         [](const ::testing::TestParamInfo<VenueId>& info) {
                           return std::string(types::venue_name(info.param));
                         });

}  // namespace
}  // namespace kestrune::adapters
