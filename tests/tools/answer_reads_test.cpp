/*
 * Checks that rows with a readable timestamp, number or numeric string, are kept in order.
 */
#include "tools/answer_reads.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

namespace kestrune::tools {
namespace {

TEST(FuturesDataRows, SkipsUndatedRowsAndNonArrays) {
  const auto answer = boost::json::parse(R"([{"timestamp":1},{"timestamp":"x"},7,{"timestamp":"3"}])");
  const auto rows = futures_data_rows(&answer);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows.back()->at("timestamp"), "3");
  // An answer that is an object, or missing altogether, gives an empty list and no error.
  const auto object = boost::json::parse(R"({"timestamp":1})");
  EXPECT_TRUE(futures_data_rows(&object).empty());
  EXPECT_TRUE(futures_data_rows(nullptr).empty());
}

}  // namespace
}  // namespace kestrune::tools
