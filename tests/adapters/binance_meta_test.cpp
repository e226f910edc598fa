/*
 * Follows symbol metadata from an exchange information answer to the adapter's cache. The first
 * tests call parse_exchange_info directly and check how filters become tick, step, minimum
 * notional and price precision, and that an unmatched symbol is an error. The last drives
 * BinanceAdapter::meta with a recording REST fake and a manual clock, where the number of recorded
 * requests shows whether an answer was reused.
 */
#include "adapters/binance/binance_meta.hpp"

#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "adapters/binance/binance_adapter.hpp"
#include "fakes/recording_rest.hpp"
#include "support/run_co.hpp"

namespace kestrune::adapters::binance_meta_test {
namespace {

namespace json = boost::json;

// The doubled braces are literal ones for fmt, and the single pair takes the filters. ETHUSDT
// stands first with no filters, so a lookup that took the first entry would give zeros for
// BTCUSDT. The status BREAK does not keep a symbol from being found.
json::value info_with_filters(std::string_view filters) {
  return json::parse(fmt::format(
      R"({{"symbols":[{{"symbol":"ETHUSDT","filters":[]}},{{"symbol":"BTCUSDT","status":"BREAK","filters":{}}}]}})",
      filters));
}

TEST(BinanceMeta, ReadsTheSymbolsFilters) {
  // The step comes from LOT_SIZE, so the 9 of MARKET_LOT_SIZE must not replace 0.001. A list
  // element that is no object and a filter without a type are passed over, so the tick stays 0.1
  // and its precision is 1.
  const auto meta = parse_exchange_info(
      info_with_filters(R"([{"filterType":"PRICE_FILTER","tickSize":"0.10"},{"filterType":"LOT_SIZE","stepSize":"0.001"},)"
                        R"({"filterType":"MIN_NOTIONAL","notional":"5"},{"filterType":"MARKET_LOT_SIZE","stepSize":"9"},)"
                        R"(7,{"tickSize":"3"}])"),
      "BTCUSDT");
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->to_value(), (types::SymbolMeta{"BTCUSDT", 0.1, 0.001, 1.0, 5, 1}.to_value()));
}

TEST(BinanceMeta, LaterNotionalFilterWins) {
  // Both filter types write the same field, so the order in the list decides: 5 then 10 gives 10,
  // and 10 then 5 gives 5.
  const auto min_then_notional = parse_exchange_info(
      info_with_filters(R"([{"filterType":"MIN_NOTIONAL","minNotional":"5"},{"filterType":"NOTIONAL","notional":"10"}])"),
      "BTCUSDT");
  const auto notional_then_min = parse_exchange_info(
      info_with_filters(R"([{"filterType":"NOTIONAL","notional":"10"},{"filterType":"MIN_NOTIONAL","minNotional":"5"}])"),
      "BTCUSDT");
  EXPECT_EQ(min_then_notional->min_notional, 10);
  EXPECT_EQ(notional_then_min->min_notional, 5);
  // A symbol without a filters member is still found; its tick, step and minimum notional are 0
  // instead of an error.
  const auto without_filters = parse_exchange_info(json::parse(R"({"symbols":[{"symbol":"BTCUSDT"}]})"), "BTCUSDT");
  EXPECT_EQ(without_filters->to_value(), (types::SymbolMeta{"BTCUSDT", 0, 0, 1.0, 0, 0}.to_value()));
}

TEST(BinanceMeta, PricePrecisionFromTheTick) {
  // The precision is the number of decimals the tick needs, so 0.25 gives 2 and 1 gives 0. It
  // stops at nine: 0.3333333333333333 gives 9, and 1e-10, which shows no digit within nine
  // decimals, gives 0.
  const std::pair<std::string_view, std::uint32_t> cases[] = {
      {"0.01", 2}, {"0.1", 1}, {"1", 0}, {"0.5", 1}, {"0.25", 2}, {"0.00001", 5}, {"0", 0}, {"1e-10", 0},
      {"0.3333333333333333", 9},
  };
  for (const auto& [tick, precision] : cases) {
    SCOPED_TRACE(tick);
    const auto meta = parse_exchange_info(
        info_with_filters(fmt::format(R"([{{"filterType":"PRICE_FILTER","tickSize":"{}"}}])", tick)), "BTCUSDT");
    EXPECT_EQ(meta->price_precision, precision);
  }
}

TEST(BinanceMeta, UnknownSymbols) {
  // Matching is exact, so "btcusdt" is not found even where BTCUSDT is listed. Answers without a
  // usable symbol list end in the same error and not in one of their own.
  const char* answers[] = {R"({"symbols":[{"symbol":"BTCUSDT"}]})", R"({"symbols":{}})", R"({})", R"([])",
                           R"({"symbols":[7,{"symbol":5}]})"};
  for (const auto* answer : answers) {
    SCOPED_TRACE(answer);
    for (const auto* symbol : {"btcusdt", "BTCUSDT_PERP"}) {
      EXPECT_EQ(parse_exchange_info(json::parse(answer), symbol).error(), fmt::format("binance: unknown symbol {}", symbol));
    }
  }
}

// The perpetual answer serves every symbol for ten minutes; spot is asked each time.
TEST(BinanceMeta, PerpetualAnswerIsKeptForTenMinutes) {
  auto rest = std::make_shared<fakes::RecordingRest>([](const std::string&, std::size_t) -> JsonAnswer {
    return info_with_filters(R"([{"filterType":"PRICE_FILTER","tickSize":"0.01"}])");
  });
  types::ManualClock clock(1'700'000'000'000);
  BinanceAdapter adapter(rest, clock);
  const auto run = [&](bool spot, const char* symbol) {
    return testing::run_co(adapter.meta(spot, symbol), std::chrono::seconds(10));
  };
  EXPECT_EQ(run(false, "BTCUSDT")->tick_size, 0.01);
  // At 599999 ms the answer is still in use, for another symbol too, and an unknown symbol is
  // refused from it without asking again. One more millisecond makes the age 600000, and the next
  // call sends the second request.
  clock.advance(599999);
  EXPECT_TRUE(run(false, "ETHUSDT"));
  EXPECT_EQ(run(false, "XRPUSDT").error(), "binance: unknown symbol XRPUSDT");
  EXPECT_EQ(rest->requests().size(), 1U);
  clock.advance(1);
  EXPECT_TRUE(run(false, "BTCUSDT"));
  EXPECT_EQ(rest->requests().size(), 2U);

  // Two identical spot calls add two requests, which takes the count from 2 to 4.
  EXPECT_TRUE(run(true, "BTCUSDT"));
  EXPECT_TRUE(run(true, "BTCUSDT"));
  EXPECT_EQ(rest->requests().size(), 4U);

  // A failed refresh answers the limiter's text and keeps the old answer for its remaining age.
  rest->answer([](const std::string&, std::size_t) -> JsonAnswer { return std::unexpected(std::string("rate limited (429)")); });
  // By now the kept perpetual answer has run out, so the call has to ask again, and the error
  // comes back instead of the outdated metadata.
  clock.advance(600000);
  EXPECT_EQ(run(false, "BTCUSDT").error(), "rate limited (429)");
}

}  // namespace
}  // namespace kestrune::adapters::binance_meta_test
