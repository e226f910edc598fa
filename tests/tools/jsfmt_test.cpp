/*
 * Checks the number reader and the number writers behind the tools' text output, which follow
 * JavaScript's parseFloat and toFixed for most inputs. Each test is a table of inputs and exact
 * results, and the cases sit where rounding, signs, overflow or a change of unit could go wrong.
 * The writers for percentages, dollars, ratios and prices are compared as finished strings, so a
 * change of one digit or sign shows.
 */
#include "tools/jsfmt.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace kestrune::tools {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct ParseCase {
  const char* input;
  double want;  // NaN: want NaN
};

TEST(JsParseFloat, ReadsTheLongestNumberAtTheStart) {
  // Reading stops at the first character that cannot extend the number: "0x10" gives 0, "1,000"
  // gives 1, and an exponent without digits is dropped, so "1e+" gives 1. "Infinity" must match in
  // case. Some literals are split after a hex escape because C++ would otherwise take a following
  // digit such as 7 into the escape.
  const ParseCase cases[] = {
      {"  12abc", 12},       {"1,000", 1},      {"0x10", 0},         {"-.5", -0.5},
      {"1.2.3", 1.2},        {"1e", 1},         {"1e+", 1},          {"1e-2x", 0.01},
      {"5.", 5},             {".5", 0.5},       {"1e400", inf},      {"-1e400", -inf},
      {"1e-400", 0},         {"+Infinity", inf}, {"Infinityxyz", inf}, {"-Infinity", -inf},
      {"infinity", nan},     {"+", nan},        {"-", nan},          {"--1", nan},
      {"abc", nan},          {"", nan},         {".", nan},          {"+.", nan},
      {"-x", nan},           {"\xE3\x80\x80" "7", 7},  // an ideographic space is White_Space too
      {"\xC2\xA0-3.25e1", -32.5},
      {"0.1", 0.1},          {"123456789012345678901234567890", 1.2345678901234568e29},
      {"1e99999999999999999999", inf},  // an exponent past every integer type still reads
      {"\xFF" "1", nan},     // a byte that is no UTF-8 is no white space
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const double got = js_parse_float(c.input);
    // NaN is unequal to itself, so it needs its own check; the other results must match to the
    // last bit.
    if (std::isnan(c.want)) {
      EXPECT_TRUE(std::isnan(got)) << got;
    } else {
      EXPECT_EQ(got, c.want);
    }
  }
  // Negative zero equals zero in a comparison, so the table could not show a lost sign.
  EXPECT_TRUE(std::signbit(js_parse_float("-0")));
}

struct FixedCase {
  double x;
  int decimals;
  const char* want;
};

TEST(ToFixedText, RoundsHalfUpOnTheExactValue) {
  // The stored value decides, not the decimal typed: 1.45 is held slightly below the half and
  // gives 1.4, while 99.995 is held slightly above and gives 100.00. A small negative keeps its
  // sign as "-0.00", but negative zero loses it. 1e21 is written in full, where JavaScript's
  // toFixed changes to an exponent.
  const FixedCase cases[] = {
      {1.005, 2, "1.00"},  // the float lies just below the half
      {0.125, 2, "0.13"},  // an exact half rounds up, not to even
      {2.5, 0, "3"},
      {1.45, 1, "1.4"},
      {9.995, 2, "9.99"},
      {99.995, 2, "100.00"},
      {1e21, 0, "1000000000000000000000"},
      {-0.001, 2, "-0.00"},
      {-0.0, 2, "0.00"},
      {999.96, 1, "1000.0"},
      {123.456, 0, "123"},
      {0.5, 0, "1"},
      // The largest float in full: 309 digits, no exponent.
      {1.7976931348623157e308, 0,
       "1797693134862315708145274237317043567980705675258449965989174768031572607800285387605895586327668781"
       "7154045895351438246423432132688946418276846754670353751698604991057655128207624549009038932894407586"
       "8508455133942304583236903222948165808559332123348274797826204144723168738177180919299881250404026184"
       "124858368"},
      {nan, 2, "NaN"},
      {inf, 2, "Infinity"},
      {-inf, 0, "-Infinity"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(to_fixed_text(c.x, c.decimals), c.want);
  }
}

struct WriterCase {
  const char* name;
  std::string got;
  const char* want;
};

TEST(ReadOutWriters, Table) {
  // The dollar unit is chosen before rounding: 999999 is below a million, so it is divided by 1000
  // and rounds to 1000.0K, not 1.00M. Prices from 1 up are grouped with at most four decimals and
  // no trailing zeros; smaller positive ones get four significant digits, so 0.5 becomes 0.5000.
  // Negative prices take that second form too, hence "$-5.500".
  const WriterCase cases[] = {
      {"pct zero", signed_pct_text(0.0, 2), "+0.00%"},
      {"pct negative zero", signed_pct_text(-0.0, 2), "+0.00%"},
      {"pct negative", signed_pct_text(-1.234, 2), "-1.23%"},
      {"pct four decimals", signed_pct_text(0.01, 4), "+0.0100%"},
      {"usd 1000", compact_usd_text(1000), "$1.0K"},
      {"usd 1234.56", compact_usd_text(1234.56), "$1.2K"},
      {"usd below a million", compact_usd_text(999999), "$1000.0K"},
      {"usd below a billion", compact_usd_text(999999999), "$1000.00M"},
      {"usd below a thousand", compact_usd_text(999.995), "$1000.00"},
      {"usd negative", compact_usd_text(-1.5e6), "$-1.50M"},
      {"usd billions", compact_usd_text(5e9), "$5.00B"},
      {"ratio", ratio_x_text(2.005), "2.00x"},
      {"price grouped", price_text(65432.1), "$65,432.1"},
      {"price whole", price_text(1234567), "$1,234,567"},
      {"price four decimals", price_text(1.23456), "$1.2346"},
      {"price one", price_text(1), "$1"},
      {"price small", price_text(0.012345), "$0.01235"},
      {"price half", price_text(0.5), "$0.5000"},
      {"price rounds to one", price_text(0.99999), "$1.000"},
      {"price tiny", price_text(0.0001234), "$0.0001234"},
      {"price negative", price_text(-5.5), "$-5.500"},
      {"price zero", price_text(0.0), "$0.00"},
      {"price negative zero", price_text(-0.0), "$0.00"},
      {"price infinite", price_text(inf), "$Infinity"},
      {"price negative infinite", price_text(-inf), "$-Infinity"},
      {"price denormal", price_text(5e-324).substr(0, 6), "$0.000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(ReadOutWriters, AbsentOrNaNIsNotAvailable) {
  // A present NaN has to be caught as well as an empty optional, or it would be printed as a
  // number.
  for (const auto value : {std::optional<double>{}, std::optional<double>{nan}}) {
    EXPECT_EQ(signed_pct_text(value, 2), "N/A");
    EXPECT_EQ(compact_usd_text(value), "N/A");
    EXPECT_EQ(ratio_x_text(value), "N/A");
    EXPECT_EQ(price_text(value), "N/A");
  }
}

}  // namespace
}  // namespace kestrune::tools
