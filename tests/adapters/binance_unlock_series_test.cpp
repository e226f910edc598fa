/*
 * Checks how Binance's market history is turned into plain points: four series of time and value,
 * and daily candles with their open and close. Each test feeds one JSON row at a time and expects
 * either the exact point or nothing, so a row that cannot be read in full is dropped rather than
 * filled with zeros. The last test covers the address from which the daily candles are requested.
 */
#include "adapters/binance/binance_unlock_series.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

namespace kestrune::adapters::binance_unlock_series_test {
namespace {

// The series differ in how strict they are about time: candles and funding need a whole JSON
// number, while the ratio series also take a text such as "7".
TEST(BinanceUnlockSeries, Rows) {
  struct Case {
    std::string_view name;
    MarketSeries series;
    std::string_view row;
    std::optional<TimePoint> want;
  };
  // A price point is stamped with the candle's end, four hours after its opening: 1000 + 14400000
  // ms = 14401000. An opening at the largest signed 64-bit value has no such end and is refused.
  // Funding rates become percent, so 0.0001 reads as 0.01.
  const Case cases[] = {
      {"candle with a text close", MarketSeries::price, R"([1000,"1","2","0.5","1.5"])", TimePoint{14401000, 1.5}},
      {"candle with a number close", MarketSeries::price, "[1000,1,2,0.5,2.5,9]", TimePoint{14401000, 2.5}},
      {"candle of four elements", MarketSeries::price, R"([1000,"1","2","0.5"])", std::nullopt},
      {"candle opening at 1.5", MarketSeries::price, R"([1.5,"1","2","0.5","1.5"])", std::nullopt},
      {"candle opening at a text", MarketSeries::price, R"(["1000","1","2","0.5","1.5"])", std::nullopt},
      {"candle opening past the signed range", MarketSeries::price, R"([9223372036854775808,"1","2","0.5","1.5"])",
       std::nullopt},
      {"candle whose end would overflow", MarketSeries::price, R"([9223372036854775807,"1","2","0.5","1.5"])",
       std::nullopt},
      {"candle with a close in words", MarketSeries::price, R"([1000,"1","2","0.5","high"])", std::nullopt},
      {"funding in percent", MarketSeries::funding, R"({"fundingTime":5,"fundingRate":"0.0001"})", TimePoint{5, 0.01}},
      {"funding as a number", MarketSeries::funding, R"({"fundingTime":5,"fundingRate":-0.0002})",
       TimePoint{5, -0.02}},
      {"funding time as text", MarketSeries::funding, R"({"fundingTime":"5","fundingRate":"0.0001"})", std::nullopt},
      {"funding without a rate", MarketSeries::funding, R"({"fundingTime":5})", std::nullopt},
      {"ratio", MarketSeries::top, R"({"timestamp":7,"longShortRatio":"1.25"})", TimePoint{7, 1.25}},
      {"ratio with a text time", MarketSeries::crowd, R"({"timestamp":"7","longShortRatio":1.5})", TimePoint{7, 1.5}},
      {"ratio without its value", MarketSeries::crowd, R"({"timestamp":7})", std::nullopt},
      {"ratio of an array", MarketSeries::crowd, R"([7,"1.5"])", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The reader takes a whole answer, so the row is wrapped in a list of one.
    boost::json::array answer{boost::json::parse(c.row)};
    const auto points = read_market_series(c.series, answer);
    if (c.want) {
      EXPECT_EQ(points, std::vector<TimePoint>{*c.want});
    } else {
      EXPECT_TRUE(points.empty());
    }
  }
  // An error document is an object, not a list, and gives no points.
  EXPECT_TRUE(read_market_series(MarketSeries::top, boost::json::parse(R"({"code":-1121})")).empty());
}

// Takes the open time, the open and the close from indexes 0, 1 and 4. Unlike the price series,
// the time stays at the opening of the candle.
TEST(BinanceUnlockSeries, DayCandles) {
  struct Case {
    std::string_view name;
    std::string_view row;
    std::optional<DayCandle> want;
  };
  const Case cases[] = {
      {"texts", R"([86400000,"0.5","2","0.1","1.5","9"])", DayCandle{86400000, 0.5, 1.5}},
      {"numbers", "[0,1,2,0.1,3]", DayCandle{0, 1, 3}},
      {"a text open time", R"(["86400000","0.5","2","0.1","1.5"])", std::nullopt},
      {"no close", R"([86400000,"0.5","2","0.1"])", std::nullopt},
      {"an open that is no number", R"([86400000,null,"2","0.1","1.5"])", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_time_value_row(boost::json::parse(c.row)), c.want);
  }
}

// The row count is held between 1 and 60: 0 asks for 1, 100 asks for 60, and 29 passes unchanged.
// The ampersand in a symbol is escaped so that it cannot start another parameter.
TEST(BinanceUnlockSeries, DailyKlinesAskForOneToSixtyRows) {
  EXPECT_EQ(binance_daily_klines_url("ARBUSDT", 5, 0),
            "https://fapi.binance.com/fapi/v1/klines?symbol=ARBUSDT&interval=1d&startTime=5&limit=1");
  EXPECT_EQ(binance_daily_klines_url("ARBUSDT", 5, 100),
            "https://fapi.binance.com/fapi/v1/klines?symbol=ARBUSDT&interval=1d&startTime=5&limit=60");
  EXPECT_EQ(binance_daily_klines_url("A&B", 5, 29),
            "https://fapi.binance.com/fapi/v1/klines?symbol=A%26B&interval=1d&startTime=5&limit=29");
}

}  // namespace
}  // namespace kestrune::adapters::binance_unlock_series_test
