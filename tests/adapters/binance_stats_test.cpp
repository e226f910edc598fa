// The statistics panel's Binance reads: their addresses and weights, and what is taken of each answer.
#include "adapters/binance/binance_stats.hpp"

#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

namespace kestrune::adapters::binance_stats_test {
namespace {

using boost::json::parse;

// Compares the request list as a whole array, so order counts as much as address and weight. The
// answers that read_binance_stats takes are matched by position: slot 0 is the futures ticker, 1
// the premium, 2 the spot ticker, 3 the hourly klines, 4 the daily ones and 5 the funding list.
// Moving a request means moving its reader too.
TEST(BinanceStats, RequestsAndWeights) {
  const auto requests = binance_stats_requests("1000PEPEUSDT");
  const std::array<StatsRequest, binance_stats_request_count> want{{
      {types::VenueId::binance, "https://fapi.binance.com/fapi/v1/ticker/24hr?symbol=1000PEPEUSDT", 1},
      {types::VenueId::binance, "https://fapi.binance.com/fapi/v1/premiumIndex?symbol=1000PEPEUSDT", 1},
      {types::VenueId::binance, "https://api.binance.com/api/v3/ticker/24hr?symbol=1000PEPEUSDT", 2},
      {types::VenueId::binance, "https://fapi.binance.com/fapi/v1/klines?symbol=1000PEPEUSDT&interval=1h&limit=100", 2},
      {types::VenueId::binance, "https://fapi.binance.com/fapi/v1/klines?symbol=1000PEPEUSDT&interval=1d&limit=8", 2},
      {types::VenueId::binance, "https://fapi.binance.com/fapi/v1/fundingInfo", 1},
  }};
  EXPECT_EQ(requests, want);
}

TEST(BinanceStats, KlineReaders) {
  // In a kline row the close is at index 4 and the quote volume at index 7. The four rows hold a
  // good text row, texts that are no numbers, a row too short for either index, and plain JSON
  // numbers.
  const auto klines = parse(R"([[0,"1","1","1","10.5","1",0,"100"],[0,"1","1","1","x","1",0,"abc"],[1,2,3],
                                [0,"1","1","1",12,"1",0,300]])");
  EXPECT_EQ(kline_closes(klines), (std::vector<double>{10.5, 0, 0, 12}));
  // Newest first, the open day left out; a short row or an unreadable volume reads 0.
  EXPECT_EQ(closed_daily_quote_volumes(klines, 1), (std::vector<double>{0, 0, 100}));
  // The only row is the open day, so dropping it leaves nothing.
  EXPECT_TRUE(closed_daily_quote_volumes(parse("[[0,0,0,0,0,0,0,5]]"), 1).empty());
  EXPECT_TRUE(kline_closes(parse(R"({"code":-1121})")).empty());
  std::string eight = "[";
  // Volumes run 0 to 7 from oldest to newest. Day 7 is the open one and is dropped, and the rest
  // come back reversed as 6 down to 0.
  for (int day = 0; day < 8; ++day) {
    eight += fmt::format(R"({}[0,"1","1","1","1","1",0,"{}"])", day == 0 ? "" : ",", day);
  }
  EXPECT_EQ(closed_daily_quote_volumes(parse(eight + "]"), 1), (std::vector<double>{6, 5, 4, 3, 2, 1, 0}));
}

TEST(BinanceStats, AnswersReadLeniently) {
  // Failed requests and unusable bodies are mixed on purpose: one bad answer must not spoil the
  // others. A failed premium stays unset, while a spot volume that does not parse becomes 0.
  StatsAnswers answers{
      parse(R"({"lastPrice":"50000.5","priceChangePercent":"-1.25","quoteVolume":7})"),
      std::unexpected(std::string("server error 503")),
      parse(R"({"quoteVolume":"oops"})"),
      parse(R"({"code":-1121})"),
      std::unexpected(std::string("rate limited (429)")),
      std::unexpected(std::string("server error 503")),
  };
  const auto stats = read_binance_stats(answers, "BTCUSDT");
  EXPECT_EQ(stats.ticker, (StatsTicker{.last_price = 50000.5, .change_pct = -1.25, .quote_volume = 7}));
  EXPECT_FALSE(stats.premium);
  EXPECT_EQ(stats.spot_quote_volume, 0.0);
  EXPECT_TRUE(stats.closes.empty());
  EXPECT_TRUE(stats.daily_volumes.empty());
  EXPECT_EQ(stats.funding_hours, 8);
}

// The interval falls back to 8 hours unless the list names the symbol with a JSON number that is
// not zero; "4" as text is not accepted.
TEST(BinanceStats, FundingIntervalOfTheSymbol) {
  struct Case {
    std::string_view name;
    std::string_view list;
    double hours;
  };
  const Case cases[] = {
      {"named", R"([{"symbol":"ETHUSDT","fundingIntervalHours":1},{"symbol":"BTCUSDT","fundingIntervalHours":4}])", 4},
      {"not named", R"([{"symbol":"ETHUSDT","fundingIntervalHours":4}])", 8},
      {"hours as text", R"([{"symbol":"BTCUSDT","fundingIntervalHours":"4"}])", 8},
      {"zero hours", R"([{"symbol":"BTCUSDT","fundingIntervalHours":0}])", 8},
      {"no list", R"({"code":-1})", 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StatsAnswers answers;
    // Every other slot holds an error, so only the funding list in the last slot can decide the
    // hours.
    answers.fill(std::unexpected(std::string("server error 503")));
    answers.back() = parse(c.list);
    EXPECT_EQ(read_binance_stats(answers, "BTCUSDT").funding_hours, c.hours);
  }
}

// Rates are fractions and become percent: 0.5 gives 50 and -0.25 gives -25. The Bybit point is
// skipped and the order of the rest is kept.
TEST(BinanceStats, FundingInPercentOfBinanceOnly) {
  const std::vector<types::FundingPoint> points{{.exchange = types::VenueId::binance, .rate = 0.5},
                                                {.exchange = types::VenueId::bybit, .rate = 0.01},
                                                {.exchange = types::VenueId::binance, .rate = -0.25}};
  EXPECT_EQ(binance_funding_pct(points), (std::vector<double>{50, -25}));
}

}  // namespace
}  // namespace kestrune::adapters::binance_stats_test
