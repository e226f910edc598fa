/*
 * Checks both halves of the funding-rate adapter without a network: the request address built from
 * a query, and the rows read from an answer. Tables of cases cover the optional parameters and the
 * ways of handling bad rows, while one test reads an answer from a JSON file.
 */
#include "adapters/binance/binance_funding_rate.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "adapters/binance_answer_file.hpp"

namespace kestrune::adapters::binance_funding_rate_test {
namespace {

TEST(BinanceFundingRate, UrlsCarryTheQueryValuesInBinancesOrder) {
  struct Case {
    const char* name;
    BinanceFundingRateQuery query;
    const char* want;
  };
  // Fields left unset in the window add no parameter. In the last case "&" and "=" are escaped as
  // %26 and %3D, so the text after the symbol stays part of its value and sets no limit.
  const Case cases[] = {
      {"a range", {.symbol = "BTCUSDT", .window = {.start_ms = 1, .end_ms = 2, .limit = 1000}},
       "https://fapi.binance.com/fapi/v1/fundingRate?symbol=BTCUSDT&startTime=1&endTime=2&limit=1000"},
      {"from a start", {.symbol = "ARBUSDT", .window = {.start_ms = 7, .limit = 1000}},
       "https://fapi.binance.com/fapi/v1/fundingRate?symbol=ARBUSDT&startTime=7&limit=1000"},
      {"the latest settlements", {.symbol = "ETHUSDT", .window = {.limit = 22}},
       "https://fapi.binance.com/fapi/v1/fundingRate?symbol=ETHUSDT&limit=22"},
      {"a symbol cannot add a parameter", {.symbol = "A&limit=1"},
       "https://fapi.binance.com/fapi/v1/fundingRate?symbol=A%26limit%3D1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(binance_funding_rate_url(c.query), c.want) << c.name;
  }
}

TEST(BinanceFundingRate, RowsOfTheDocumentedAnswer) {
  const auto rows = read_binance_funding(binance_answer_file("binance_funding_rate.json"));
  // Stops the test with the reader's error, as the rows may only be accessed when the read
  // succeeded.
  ASSERT_TRUE(rows) << row_error_text(rows.error());
  // The two times are 28800000 ms apart, which is eight hours. The second row has no mark price
  // and must give an empty optional, not 0.
  const std::vector<BinanceFunding> want{
      {.funding_time = 1570608000000, .rate = -0.0375, .mark_price = 34287.54619963},
      {.funding_time = 1570636800000, .rate = 0.0001, .mark_price = std::nullopt},
  };
  EXPECT_EQ(*rows, want);
}

TEST(BinanceFundingRate, RowsThatDoNotReadFailOrAreLeftOutAsTheFeatureSays) {
  struct Case {
    const char* name;
    const char* answer;
    RowRule rule;
    std::string want;  // the error, or the times of the rows read
  };
  // Row numbers in errors count from 0, so the second element is "row 1". Under the fail rule one
  // bad row costs the whole list, even after a good one. With the default rule only time 2
  // remains, its rate being accepted as a number. With keep, the three elements give the times 1,
  // 0 and 0, joined to "100".
  const Case cases[] = {
      {"a missing rate", R"([{"fundingTime":1,"fundingRate":"0.1"},{"fundingTime":2}])", fail,
       R"(row 1: "fundingRate" is missing)"},
      {"a time sent as text", R"([{"fundingTime":"1","fundingRate":"0.1"}])", fail,
       R"(row 0: "fundingTime" has the wrong type)"},
      {"a rate sent as a number where only text reads", R"([{"fundingTime":1,"fundingRate":0.1}])", text_only,
       R"(row 0: "fundingRate" has the wrong type)"},
      {"a row that is no object", R"([[1,"0.1"]])", fail, "row 0 has the wrong shape"},
      {"an empty list", "[]", fail, "the list is empty"},
      {"no list", R"({"code":-1121,"msg":"Invalid symbol."})", fail, "the answer is no list"},
      {"left out, the rest kept", R"([{"fundingTime":1},{"fundingTime":2,"fundingRate":0.1},7])", {}, "2"},
      {"every element kept, a time that does not read as 0", R"([{"fundingTime":1},{"fundingTime":"2"},7])",
       {.bad_row = BadRow::keep}, "100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows and errors are both turned into text, so one column can state either outcome.
    EXPECT_EQ(rows_or_error_text(read_binance_funding(boost::json::parse(c.answer), c.rule),
                                 [](const BinanceFunding& row) { return std::to_string(row.funding_time); }),
              c.want);
  }
}

}  // namespace
}  // namespace kestrune::adapters::binance_funding_rate_test
