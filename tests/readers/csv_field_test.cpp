/*
 * Checks by table that a comma, a double quote or a line feed puts the field in quotes, with inner
 * quotes doubled, while other text comes back unchanged.
 */
#include "readers/csv_field.hpp"

#include <gtest/gtest.h>

namespace kestrune::readers {
namespace {

struct CsvCase {
  std::string_view name;
  std::string_view input;
  std::string_view want;
};

const CsvCase csv_cases[] = {
    {"plain", "BTCUSDT", "BTCUSDT"},
    {"empty", "", ""},
    {"comma", "A,B", "\"A,B\""},
    {"quote doubled", "say \"hi\"", "\"say \"\"hi\"\"\""},
    {"line feed", "a\nb", "\"a\nb\""},
    {"carriage return alone stays bare", "a\rb", "a\rb"},
    {"spaces stay bare", " a b ", " a b "},
};

TEST(CsvField, Table) {
  for (const auto& c : csv_cases) {
    // Names the row when a comparison fails.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(csv_field(c.input), c.want);
  }
}

}  // namespace
}  // namespace kestrune::readers
