/*
 * Pins number readers that give a plain value for whatever JSON they meet: what cannot be read
 * becomes 0 instead of a failure. Numbers may stand as JSON numbers or inside text, and the two
 * follow different rules at the edges of the range. The same readers also take an object and a
 * key, and a missing key reads like an unreadable value. The decimal parser is compared with
 * `std::from_chars` bit by bit, and the side reader returns an empty optional where the number
 * readers would return 0.
 */
#include "readers/lenient_json.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

namespace kestrune::readers {
namespace {

constexpr auto i64_max = std::numeric_limits<std::int64_t>::max();
constexpr auto i64_min = std::numeric_limits<std::int64_t>::min();
constexpr auto inf = std::numeric_limits<double>::infinity();

struct I64Case {
  std::string_view input;  // JSON text of the value
  std::int64_t want;
};

// Text must be an integer from its first to its last character, with at most one sign, so `"1.5"`
// gives 0 although the number 2.9 is truncated to 2. Out of range, text gives 0 and a number gives
// the nearest limit.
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
  // JSON has no literal for NaN or infinity, so these values are built directly.
  EXPECT_EQ(json_i64(boost::json::value(std::nan(""))), 0);
  EXPECT_EQ(json_i64(boost::json::value(inf)), i64_max);
}

struct LenientF64Case {
  std::string_view input;
  double want;
};

// Unlike the integer reader, text past the range becomes an infinity of the same sign. The longest
// exponent would not fit an integer type itself and must still read as 0.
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
  // NaN is unequal even to itself, so it cannot be a row of the table.
  EXPECT_TRUE(std::isnan(json_f64(boost::json::parse(R"("NaN")"))));
  // Out of range without an exponent: the place of the first significant digit decides.
  EXPECT_EQ(json_f64(boost::json::value("0." + std::string(400, '0') + "1")), 0);
  EXPECT_EQ(json_f64(boost::json::value("-1" + std::string(400, '0'))), -inf);
  // Leading zeros do not count towards the size: this is 10^400 times 10^-399, which is 10 and
  // well within range.
  EXPECT_EQ(json_f64(boost::json::value("00001" + std::string(400, '0') + "e-399")), 10);
}

// Bit for bit what from_chars reads, on both sides of every bound of the plain decimals' quick reading.
TEST(ParseDecimalF64, ReadsWhatFromCharsReads) {
  const auto expect_from_chars = [](const std::string& text) {
    SCOPED_TRACE(text);
    double want = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), want);
    ASSERT_EQ(error, std::errc{});
    ASSERT_EQ(end, text.data() + text.size());
    const auto got = parse_decimal_f64(text);
    ASSERT_TRUE(got.has_value());
    // Comparing the bits tells `-0` from `0`, which `==` would treat as equal.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*got), std::bit_cast<std::uint64_t>(want));
  };
  // 9007199254740992 is 2^53, where doubles stop holding every integer. 9007199254740993 lies
  // halfway between two doubles and rounds to the even one, 2^53.
  for (const char* text : {"0", "-0", "0.000", "-0.000", "0.1", "-0.1", "0.3", "104.90", "9007199254740992",
                           "9007199254740993", "9007199254740.993", "900719925474099.3", "-9007199254740993",
                           "1234567890123456789", "12345678901234567890", "0.1234567890123456789",
                           "1.000000000000000000001", "1.0000000000000000000001", "0.0000000000000000000001",
                           "0.00000000000000000000001", "00000000000000000001.5", "4.35", "0.07", "1e5"}) {
    expect_from_chars(text);
  }
  // The fixed seed gives the same sequence on every run, so a failing text comes up again.
  std::mt19937_64 random(7);
  for (int round = 0; round < 200000; ++round) {
    const std::size_t places = random() % 25;
    // The random shift spreads the values over all lengths. Padding to one digit more than
    // `places` leaves at least one digit before the point: with 3 places, 7 becomes `0007` and
    // then `0.007`.
    const std::string digits = fmt::format("{:0>{}}", random() >> (random() % 64), places + 1);
    const std::string_view whole(digits.data(), digits.size() - places);
    expect_from_chars(fmt::format("{}{}{}{}", random() % 2 == 0 ? "-" : "", whole, places > 0 ? "." : "",
                                  std::string_view(digits).substr(whole.size())));
  }
}

// A list that contains the text `p` has no member of that name, so it reads 0 like a missing key.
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
}  // namespace kestrune::readers

namespace kestrune::readers {
namespace {

// Text is read as a float first and then truncated, so `"123.9"` gives 123 where `json_i64` gives
// 0 for text with a fraction. 1e300 stops at the largest integer, and NaN becomes 0.
TEST(JsonTimeFromF64, TruncatesTextAndNumbers) {
  const auto row = boost::json::parse(R"({"a":"123.9","b":123.456,"c":"x","d":-0.5,"e":1e300,"f":[1]})");
  EXPECT_EQ(json_time_from_f64(row, "a"), 123);
  EXPECT_EQ(json_time_from_f64(row, "b"), 123);
  EXPECT_EQ(json_time_from_f64(row, "c"), 0);
  EXPECT_EQ(json_time_from_f64(row, "d"), 0);
  EXPECT_EQ(json_time_from_f64(row, "e"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(json_time_from_f64(row, "f"), 0);
  EXPECT_EQ(json_time_from_f64(row, "missing"), 0);
  EXPECT_EQ(json_time_from_f64(boost::json::value("NaN")), 0);
}

// Buy is 0, so an unknown side needs the empty optional; a fallback to 0 would turn it into a buy.
TEST(BuySellSide, OnlyTheExactLowerCaseWords) {
  const auto row = boost::json::parse(R"({"s1":"buy","s2":"sell","s3":"Buy","s4":"SELL","s5":0,"s6":null})");
  EXPECT_EQ(buy_sell_side(row, "s1"), 0);
  EXPECT_EQ(buy_sell_side(row, "s2"), 1);
  for (const auto* key : {"s3", "s4", "s5", "s6", "missing"}) {
    EXPECT_EQ(buy_sell_side(row, key), std::nullopt) << key;
  }
  // The key `"0"` is a member name and does not index into the array.
  EXPECT_EQ(buy_sell_side(boost::json::parse(R"(["buy"])"), "0"), std::nullopt);
}

}  // namespace
}  // namespace kestrune::readers
