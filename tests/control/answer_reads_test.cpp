/*
 * Checks how rows of a JSON answer are dated and filtered. A time stamp counts when it is an
 * integer that fits int64 or a text of digits within the same range; signs, spaces, exponents and
 * fractions in other forms give no value. The row filter builds on the same reading: it keeps
 * pointers to the dated rows, so the parsed answer must outlive its result.
 */
#include "control/answer_reads.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

namespace kestrune::control {
namespace {

TEST(FuturesDataTimestamp, AWholeNumberWithinInt64OnlyAsIntegerOrDigits) {
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {R"({"timestamp":1700000000000})", 1700000000000},
      {R"({"timestamp":-5})", -5},
      {R"({"timestamp":9223372036854775807})", INT64_MAX},
      {R"({"timestamp":9223372036854775808})", std::nullopt},  // one past int64 comes as an unsigned
      {R"({"timestamp":"1700000000000"})", 1700000000000},
      {R"({"timestamp":"0"})", 0},
      {R"({"timestamp":"9223372036854775807"})", INT64_MAX},
      {R"({"timestamp":"9223372036854775808"})", std::nullopt},
      {R"({"timestamp":"-5"})", std::nullopt},
      {R"({"timestamp":"+5"})", std::nullopt},
      {R"({"timestamp":" 5"})", std::nullopt},
      {R"({"timestamp":"17e11"})", std::nullopt},
      {R"({"timestamp":""})", std::nullopt},
      {R"({"timestamp":1.7e12})", std::nullopt},
      {R"({"timestamp":true})", std::nullopt},
      {R"({"timestamp":null})", std::nullopt},
      {R"({"time":1})", std::nullopt},
      {R"([1])", std::nullopt},
  };
  for (const auto& [json, want] : cases) {
    SCOPED_TRACE(json);
    EXPECT_EQ(futures_data_timestamp(boost::json::parse(json)), want);
  }
}

TEST(FuturesDataRows, SkipsUndatedRowsAndNonArrays) {
  // The text "x" and the bare 7 fall out, leaving the first and the last row in their order. An
  // object or a null pointer in place of an array gives an empty result, not a failure.
  const auto answer = boost::json::parse(R"([{"timestamp":1},{"timestamp":"x"},7,{"timestamp":"3"}])");
  const auto rows = futures_data_rows(&answer);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows.back()->at("timestamp"), "3");
  const auto object = boost::json::parse(R"({"timestamp":1})");
  EXPECT_TRUE(futures_data_rows(&object).empty());
  EXPECT_TRUE(futures_data_rows(nullptr).empty());
}

}  // namespace
}  // namespace kestrune::control
