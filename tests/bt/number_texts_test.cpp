/*
 * Tables of numbers and the exact texts expected for them, from two plain digit writers and the
 * formatters that add signs, units, grouping or "N/A". The rows sit on the edges where a text
 * changes shape: rounding ties, carries into a new digit, unit limits and the switch to exponent
 * form. In the formatters that take an optional, an empty value and NaN both read "N/A", while
 * infinity is written out.
 */
#include "bt/metrics/number_texts.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace kestrune::bt {
namespace {

constexpr double texts_inf = std::numeric_limits<double>::infinity();
constexpr double texts_nan = std::numeric_limits<double>::quiet_NaN();

TEST(JsToFixed, Table) {
  struct Case {
    double x;
    std::uint16_t decimals;
    std::string want;
  };
  // 0.125 and 0.375 are exact in binary and so true ties, which go to the even digits 2 and 8.
  // Negative zero loses its sign, unlike a small negative value, and 1e21 is still written in
  // plain digits.
  const Case cases[] = {
      {0.125, 2, "0.12"},  // an exact half goes to the even digit
      {0.375, 2, "0.38"},
      {1.005, 2, "1.00"},  // its binary value lies below the half
      {2.5, 0, "2"},
      {1.5, 0, "2"},
      {-2.5, 0, "-2"},
      {0.5, 0, "0"},
      {123.456, 1, "123.5"},
      {-0.001, 2, "-0.00"},  // a negative value rounding to zero keeps its sign
      {-0.0, 2, "0.00"},
      {-0.0, 0, "0"},
      {1e21, 2, "1000000000000000000000.00"},
      {texts_inf, 2, "inf"},
      {-texts_inf, 0, "-inf"},
      {texts_nan, 2, "NaN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << " with " << c.decimals);
    EXPECT_EQ(js_to_fixed(c.x, c.decimals), c.want);
  }
}

// Sizes come from the value and the decimals, never from a buffer guessed in advance.
TEST(JsToFixed, WritesEveryDigitOfLargeValuesAndManyDecimals) {
  const auto huge = js_to_fixed(1e300, 2);
  // 1e300 has 301 digits before the point, and ".00" adds three characters.
  EXPECT_EQ(huge.size(), 301u + 3u);
  // Only the leading digits are compared, because the double nearest to 1e300 is not an exact
  // power of ten and its later digits are not zeros.
  EXPECT_EQ(huge.substr(0, 17), "10000000000000000");
  EXPECT_EQ(huge.substr(huge.size() - 3), ".00");
  const auto largest = js_to_fixed(-std::numeric_limits<double>::max(), 1);
  // A sign, the 309 whole digits of the largest double, then the point and one decimal.
  EXPECT_EQ(largest.size(), 1u + 309u + 2u);
  // 65535 is the largest count a 16-bit decimals argument can hold.
  const auto many = js_to_fixed(0.1, 65535);
  EXPECT_EQ(many.size(), 2u + 65535u);
  // The digits after the zeros belong to the binary value stored for 0.1, so the text must not be
  // padded with zeros once the short form ends.
  EXPECT_EQ(many.substr(0, 22), "0.10000000000000000555");
}

TEST(JsToPrecision4, Table) {
  struct Case {
    double x;
    std::string want;
  };
  // Four significant digits, in plain form for exponents from -6 to 3. The exponent is taken after
  // rounding: 9999.6 becomes 10000, whose exponent 4 calls for 1.000e+4.
  const Case cases[] = {
      {0, "0.000"},
      {-0.0, "0.000"},
      {0.5, "0.5000"},
      {0.012345, "0.01235"},
      {0.999996, "1.000"},     // the carry makes the exponent 0
      {0.0099999, "0.01000"},  // and here -2
      {-5, "-5.000"},
      {0.000001, "0.000001000"},
      {0.0000009999, "9.999e-7"},  // the switch to the exponent form lies between these two
      {0.0000001234, "1.234e-7"},
      {1234.5, "1234"},  // exponent 3: the last plain form, the half going to even
      {9999.6, "1.000e+4"},
      {-123456, "-1.235e+5"},
      {texts_inf, "inf"},
      {-texts_inf, "-inf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(js_to_precision4(c.x), c.want);
  }
}

TEST(FormatSignedPct, Table) {
  struct Case {
    std::optional<double> x;
    std::uint16_t decimals;
    std::string want;
  };
  // Zero takes a plus sign, and so does negative zero. -0.001 is below zero and keeps its minus
  // although its digits round to 0.00.
  const Case cases[] = {
      {1.234, 2, "+1.23%"},  {-0.5, 1, "-0.5%"},         {0, 2, "+0.00%"},
      {-0.0, 2, "+0.00%"},   {-0.001, 2, "-0.00%"},      {12.3456, 1, "+12.3%"},
      {0.01, 4, "+0.0100%"}, {std::nullopt, 2, "N/A"},   {texts_nan, 2, "N/A"},
      {texts_inf, 2, "+inf%"}, {-texts_inf, 2, "-inf%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(format_signed_pct(c.x, c.decimals), c.want);
  }
}

// Shared by the three tables below, whose formatters take nothing but the value.
struct TextCase {
  std::optional<double> x;
  std::string want;
};

TEST(FormatCompactUsd, Table) {
  // Billions and millions get two decimals, thousands one, smaller amounts two and no unit.
  // 999,999 is below a million, so it is divided by 1000 and rounds to 1000.0K. The minus follows
  // the dollar sign.
  const TextCase cases[] = {
      {1'234'567'890, "$1.23B"}, {-2'500'000, "$-2.50M"},      {1'500, "$1.5K"},
      {12.5, "$12.50"},          {0.004, "$0.00"},             {999'999, "$1000.0K"},  // unit before rounding
      {999.999, "$1000.00"},     {-999'999'999, "$-1000.00M"}, {1e9, "$1.00B"},
      {-0.0, "$0.00"},           {std::nullopt, "N/A"},        {texts_nan, "N/A"},
      {texts_inf, "$infB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(format_compact_usd(c.x), c.want);
  }
}

TEST(FormatUsdPrice, Table) {
  // From 1 up, a price has at most four decimals, trailing zeros dropped and thousands grouped;
  // below 1, negatives included, it has four significant digits. Grouping comes after rounding:
  // 999.99996 becomes 1000 and then $1,000.
  const TextCase cases[] = {
      {65'000, "$65,000"},
      {1'234.5, "$1,234.5"},
      {1.23456, "$1.2346"},
      {1'234'567.891, "$1,234,567.891"},
      {2, "$2"},
      {1.00004, "$1"},
      {1.99996, "$2"},
      {999.99996, "$1,000"},
      {0.5, "$0.5000"},
      {0.01234, "$0.01234"},
      {0.0123456, "$0.01235"},
      {0.0000001234, "$1.234e-7"},
      {0, "$0.000"},
      {-5, "$-5.000"},
      {1, "$1"},
      {123, "$123"},
      {1e15, "$1,000,000,000,000,000"},
      {texts_inf, "$inf"},
      {-texts_inf, "$-inf"},
      {std::nullopt, "N/A"},
      {texts_nan, "N/A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(format_usd_price(c.x), c.want);
  }
}

TEST(FormatRatioX, Table) {
  // Two decimals are always written, and a negative value that rounds to zero keeps its minus.
  const TextCase cases[] = {
      {1.5, "1.50x"}, {0.999, "1.00x"}, {-0.001, "-0.00x"}, {std::nullopt, "N/A"}, {texts_nan, "N/A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(format_ratio_x(c.x), c.want);
  }
}

}  // namespace
}  // namespace kestrune::bt
