/*
 * Checks how the time of a futures-data row is read and that the readers built on it agree about
 * which rows count. The first test goes through the accepted and refused forms of a single time,
 * then the filter over a list. The second gives one page to the open-interest, change and
 * long/short readers, with a last row that would change their results if it were counted.
 */
#include "adapters/binance/binance_futures_data.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "adapters/binance/binance_market_feed.hpp"
#include "adapters/binance/binance_rows.hpp"

namespace kestrune::adapters::binance_futures_data_test {
namespace {

// The service sends the time of futures-data rows as an integer, its documentation as a numeric text.
TEST(FuturesDataTime, Forms) {
  struct Case {
    std::string_view name;
    std::string_view row;
    std::optional<std::int64_t> want;
  };
  // Texts must be plain digits, so "-5" is refused although the integer -5 is accepted. Both forms
  // must fit a signed 64-bit number: 9223372036854775807 is the last that reads, and one more
  // gives nothing rather than a wrapped negative time.
  const Case cases[] = {
      {"integer", R"({"timestamp":1583139600000})", 1583139600000},
      {"numeric text", R"({"timestamp":"1583139600000"})", 1583139600000},
      {"zero text", R"({"timestamp":"0"})", 0},
      {"largest signed text", R"({"timestamp":"9223372036854775807"})", 9223372036854775807},
      {"past the signed range as text", R"({"timestamp":"9223372036854775808"})", std::nullopt},
      {"past the signed range as integer", R"({"timestamp":9223372036854775808})", std::nullopt},
      {"negative integer", R"({"timestamp":-5})", -5},
      {"signed text", R"({"timestamp":"-5"})", std::nullopt},
      {"plus sign", R"({"timestamp":"+5"})", std::nullopt},
      {"empty text", R"({"timestamp":""})", std::nullopt},
      {"spaces", R"({"timestamp":" 5"})", std::nullopt},
      {"fraction", R"({"timestamp":1583139600000.5})", std::nullopt},
      {"fraction text", R"({"timestamp":"1583139600000.5"})", std::nullopt},
      {"exponent text", R"({"timestamp":"1e12"})", std::nullopt},
      {"null", R"({"timestamp":null})", std::nullopt},
      {"missing", R"({"longShortRatio":"1"})", std::nullopt},
      {"not an object", "[1583139600000]", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(futures_data_time(boost::json::parse(c.row)), c.want);
  }
  const auto answer = boost::json::parse(R"([{"timestamp":1},{"timestamp":"x"},{"timestamp":"3"}])");
  const auto rows = futures_data_rows(answer);
  // Of the three rows the one with "x" is dropped. The count is asserted first because the next
  // line indexes the second row, whose time is still the text "3": the filter does not convert it.
  ASSERT_EQ(rows.size(), 2U);
  EXPECT_EQ(rows[1]->at("timestamp"), "3");
}

// Each reader of these rows takes both forms and skips a row whose time reads as neither.
TEST(FuturesDataTime, TheReadersSkipRowsWithoutATime) {
  // The "soon" row carries values that stand out, so a reader that failed to skip it would be
  // noticed.
  const auto page = boost::json::parse(
      R"([{"timestamp":1000,"sumOpenInterestValue":"100","sumOpenInterest":"1","longShortRatio":"1.5"},)"
      R"({"timestamp":"2000","sumOpenInterestValue":"150","sumOpenInterest":"2","longShortRatio":"2.5"},)"
      R"({"timestamp":"soon","sumOpenInterestValue":"900","sumOpenInterest":"9","longShortRatio":"9"}])");
  const auto oi = binance_oi_hist_rows(page, "BTCUSDT");
  ASSERT_EQ(oi.size(), 2U);
  EXPECT_EQ(oi[0].ts, 1000);
  EXPECT_EQ(oi[1].ts, 2000);
  EXPECT_EQ(oi[1].usd, 150);
  const auto change = binance_oi_change(page);
  ASSERT_TRUE(change.has_value());
  // From 100 to 150 is a rise of 50 percent; counting the last row's 900 would make it 800.
  EXPECT_DOUBLE_EQ(change->change_pct, 50);
  // The ratio comes from the last row with a readable time, 2.5, and not from the 9 after it.
  EXPECT_EQ(binance_ls_ratio(page), 2.5);
  // A fractional time is no time, so the only row is skipped and no ratio is left.
  EXPECT_EQ(binance_ls_ratio(boost::json::parse(R"([{"timestamp":1.5,"longShortRatio":"2"}])")), std::nullopt);
}

}  // namespace
}  // namespace kestrune::adapters::binance_futures_data_test
