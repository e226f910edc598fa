/*
 * Pins how JSON values are read leniently as numbers, times and trade sides: input that cannot be
 * read gives 0, or no value for a side, and never an error. The tables pair JSON text with the
 * expected result, and Boost.JSON parses each text first, so the reader under test sees a typed
 * value. Values that JSON text cannot express, such as a NaN double, are built directly. The later
 * tests read members by key from an object, where a missing key or a document that is no object
 * counts as unreadable too.
 */
#include "types/lenient_json.hpp"

#include <cmath>
#include <limits>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

namespace kestrune::types {
namespace {

constexpr auto i64_max = std::numeric_limits<std::int64_t>::max();
constexpr auto i64_min = std::numeric_limits<std::int64_t>::min();
constexpr auto inf = std::numeric_limits<double>::infinity();

struct I64Case {
  std::string_view input;  // JSON text of the value
  std::int64_t want;
};

TEST(JsonI64, Table) {
  const I64Case cases[] = {
      {"5", 5}, {"-5", -5},
      {R"("+5")", 5}, {R"("-5")", -5}, {R"("42")", 42},
      {R"("-")", 0}, {R"("+")", 0}, {R"("")", 0}, {R"("+-5")", 0}, {R"("--5")", 0},
      {R"(" 5")", 0}, {R"("5 ")", 0}, {R"("5x")", 0}, {R"("1.5")", 0}, {R"("0x10")", 0},
      {R"("9223372036854775807")", i64_max}, {R"("-9223372036854775808")", i64_min},
      {R"("9223372036854775808")", 0},  // outside the range: 0, not saturated
      {"9223372036854775808", i64_max},  // an unsigned number saturates
      {"18446744073709551615", i64_max},
      {"2.9", 2}, {"-2.9", -2},  // truncated toward zero
      {"1e30", i64_max}, {"-1e30", i64_min},
      {"null", 0}, {"true", 0}, {"[1]", 0}, {R"({"a":1})", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(json_i64(boost::json::parse(c.input)), c.want);
  }
  // JSON has no literal for NaN or infinity, so these doubles are built directly. Infinity clamps
  // to the end of the range, but NaN has no side to clamp to and gives 0.
  EXPECT_EQ(json_i64(boost::json::value(std::nan(""))), 0);
  EXPECT_EQ(json_i64(boost::json::value(inf)), i64_max);
}

struct LenientF64Case {
  std::string_view input;
  double want;
};

TEST(JsonF64, Table) {
  const LenientF64Case cases[] = {
      {"1.5", 1.5}, {"7", 7}, {"-3", -3}, {"18446744073709551615", 18446744073709551615.0},
      {R"("100.5")", 100.5}, {R"("+5")", 5}, {R"("-2e3")", -2000}, {R"(".5")", 0.5}, {R"("5.")", 5},
      {R"("abc")", 0}, {R"("")", 0}, {R"("-")", 0}, {R"("+-1")", 0}, {R"("1.5x")", 0}, {R"(" 1")", 0},
      {R"("inf")", inf}, {R"("-infinity")", -inf},
      {R"("1e400")", inf}, {R"("-1e400")", -inf},  // out of range: overflow to infinity
      {R"("1e-400")", 0},
      {R"("1e-99999999999999999999999")", 0},
      {"null", 0}, {"false", 0}, {"[]", 0}, {"{}", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(json_f64(boost::json::parse(c.input)), c.want);
  }
  // NaN is unequal to itself, so this case cannot sit in the table, which compares with EXPECT_EQ.
  EXPECT_TRUE(std::isnan(json_f64(boost::json::parse(R"("NaN")"))));
  // Out of range without an exponent: the place of the first significant digit decides.
  EXPECT_EQ(json_f64(boost::json::value("0." + std::string(400, '0') + "1")), 0);
  EXPECT_EQ(json_f64(boost::json::value("-1" + std::string(400, '0'))), -inf);
  // The leading zeros carry no weight: 1 followed by 400 zeros is 1e400, and the exponent -399
  // brings it back to 10. Neither the digit count nor the exponent may decide on overflow alone.
  EXPECT_EQ(json_f64(boost::json::value("00001" + std::string(400, '0') + "e-399")), 10);
}

TEST(JsonMember, MissingOrNotAnObjectReadsZero) {
  const auto row = boost::json::parse(R"({"p":"101.25","T":"1700000000000","n":null})");
  EXPECT_EQ(json_f64(row, "p"), 101.25);
  EXPECT_EQ(json_i64(row, "T"), 1700000000000);
  EXPECT_EQ(json_f64(row, "missing"), 0);
  EXPECT_EQ(json_i64(row, "n"), 0);
  const auto list = boost::json::parse(R"(["p"])");
  EXPECT_EQ(json_f64(list, "p"), 0);
  EXPECT_EQ(json_i64(list, "p"), 0);
}

}  // namespace
}  // namespace kestrune::types

namespace kestrune::types {
namespace {

TEST(JsonTimeFromF64, TruncatesTextAndNumbers) {
  const auto row = boost::json::parse(R"({"a":"123.9","b":123.456,"c":"x","d":-0.5,"e":1e300,"f":[1]})");
  EXPECT_EQ(json_time_from_f64(row, "a"), 123);
  EXPECT_EQ(json_time_from_f64(row, "b"), 123);
  EXPECT_EQ(json_time_from_f64(row, "c"), 0);
  // -0.5 truncated toward zero is 0, where flooring would give -1.
  EXPECT_EQ(json_time_from_f64(row, "d"), 0);
  EXPECT_EQ(json_time_from_f64(row, "e"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(json_time_from_f64(row, "f"), 0);
  EXPECT_EQ(json_time_from_f64(row, "missing"), 0);
  EXPECT_EQ(json_time_from_f64(boost::json::value("NaN")), 0);
}

TEST(BuySellSide, OnlyTheExactLowerCaseWords) {
  const auto row = boost::json::parse(R"({"s1":"buy","s2":"sell","s3":"Buy","s4":"SELL","s5":0,"s6":null})");
  EXPECT_EQ(buy_sell_side(row, "s1"), 0);
  EXPECT_EQ(buy_sell_side(row, "s2"), 1);
  for (const auto* key : {"s3", "s4", "s5", "s6", "missing"}) {
    EXPECT_EQ(buy_sell_side(row, key), std::nullopt) << key;
  }
  // An array has no members, so the key "0" must not act as an index to its first element.
  EXPECT_EQ(buy_sell_side(boost::json::parse(R"(["buy"])"), "0"), std::nullopt);
}

}  // namespace
}  // namespace kestrune::types
