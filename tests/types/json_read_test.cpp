#include "types/json_read.hpp"

#include <cmath>
#include <limits>

#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

namespace kestrune::types {
namespace {

enum class Reader { i64, u64, u32, u16, f64, boolean, text };

template <typename T>
std::string outcome(const std::expected<T, std::string>& result) {
  if (!result) {
    return result.error();
  }
  return fmt::format("ok {}", *result);
}

std::string run(Reader reader, const boost::json::value& value) {
  switch (reader) {
    case Reader::i64: return outcome(read_i64(value));
    case Reader::u64: return outcome(read_u64(value));
    case Reader::u32: return outcome(read_u32(value));
    case Reader::u16: return outcome(read_u16(value));
    case Reader::f64: return outcome(read_f64(value));
    case Reader::boolean: return outcome(read_bool(value));
    case Reader::text: return outcome(read_string(value));
  }
  return {};
}

struct ReadCase {
  std::string_view name;
  Reader reader;
  std::string_view input;
  std::string_view want;
};

const ReadCase read_cases[] = {
    {"i64 integer", Reader::i64, "5", "ok 5"},
    {"i64 negative", Reader::i64, "-9223372036854775808", "ok -9223372036854775808"},
    {"i64 refuses whole float", Reader::i64, "3.0", "invalid type: floating point `3.0`, expected i64"},
    {"i64 refuses exponent form", Reader::i64, "3e0", "invalid type: floating point `3.0`, expected i64"},
    {"i64 refuses fraction", Reader::i64, "1.5", "invalid type: floating point `1.5`, expected i64"},
    {"i64 above range", Reader::i64, "9223372036854775808",
     "invalid value: integer `9223372036854775808`, expected i64"},
    {"i64 refuses string", Reader::i64, R"("5")", R"(invalid type: string "5", expected i64)"},
    {"i64 refuses boolean", Reader::i64, "true", "invalid type: boolean `true`, expected i64"},
    {"i64 refuses null", Reader::i64, "null", "invalid type: null, expected i64"},
    {"i64 refuses array", Reader::i64, "[1]", "invalid type: sequence, expected i64"},
    {"i64 refuses object", Reader::i64, "{}", "invalid type: map, expected i64"},
    {"u64 full range", Reader::u64, "18446744073709551615", "ok 18446744073709551615"},
    {"u64 refuses negative", Reader::u64, "-1", "invalid value: integer `-1`, expected u64"},
    {"u64 refuses float", Reader::u64, "2.5", "invalid type: floating point `2.5`, expected u64"},
    {"u32 top", Reader::u32, "4294967295", "ok 4294967295"},
    {"u32 one past", Reader::u32, "4294967296", "invalid value: integer `4294967296`, expected u32"},
    {"u32 negative", Reader::u32, "-1", "invalid value: integer `-1`, expected u32"},
    {"u32 beyond i64", Reader::u32, "18446744073709551615",
     "invalid value: integer `18446744073709551615`, expected u32"},
    {"u16 top", Reader::u16, "65535", "ok 65535"},
    {"u16 one past", Reader::u16, "65536", "invalid value: integer `65536`, expected u16"},
    {"f64 from integer", Reader::f64, "5", "ok 5"},
    {"f64 from big unsigned", Reader::f64, "18446744073709551615", "ok 1.8446744073709552e+19"},
    {"f64 float", Reader::f64, "-0.25", "ok -0.25"},
    {"f64 refuses string", Reader::f64, R"("1.5")", R"(invalid type: string "1.5", expected f64)"},
    {"bool", Reader::boolean, "false", "ok false"},
    {"bool refuses integer", Reader::boolean, "1", "invalid type: integer `1`, expected a boolean"},
    {"bool quotes string on one line", Reader::boolean, R"("a\"b\\c\nd")",
     R"(invalid type: string "a\"b\\c\nd", expected a boolean)"},
    {"text", Reader::text, R"("BTCUSDT")", "ok BTCUSDT"},
    {"text refuses integer", Reader::text, "5", "invalid type: integer `5`, expected a string"},
    {"text refuses null", Reader::text, "null", "invalid type: null, expected a string"},
    {"text refuses big float", Reader::text, "1e300", "invalid type: floating point `1e300`, expected a string"},
};

TEST(ReadScalar, Table) {
  for (const auto& c : read_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.reader, boost::json::parse(c.input)), c.want);
  }
}

TEST(ReadScalar, DescribesNonFiniteFloatsBuiltInCode) {
  EXPECT_EQ(describe_found(std::nan("")), "floating point `NaN`");
  EXPECT_EQ(describe_found(-std::numeric_limits<double>::infinity()), "floating point `-inf`");
}

// Text readers meet integer literals that no 64-bit type holds; they stay integers in the messages.
TEST(ReadScalar, BigIntegerLiteralIsAnOutOfRangeInteger) {
  const Found big{.kind = Found::Kind::big_integer, .float_value = 1.8446744073709552e19,
                  .text = "18446744073709551616"};
  EXPECT_EQ(read_u64(big).error(), "invalid value: integer `18446744073709551616`, expected u64");
  EXPECT_EQ(read_i64(big).error(), "invalid value: integer `18446744073709551616`, expected i64");
  EXPECT_EQ(read_f64(big).value(), 1.8446744073709552e19);
  EXPECT_EQ(read_string(big).error(), "invalid type: integer `18446744073709551616`, expected a string");
}

TEST(ReadList, Strings) {
  EXPECT_EQ(read_string_list(boost::json::parse(R"(["a","b"])")).value(), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(read_string_list(boost::json::parse("[]")).value().empty());
  EXPECT_EQ(read_string_list(boost::json::parse(R"(["a",5])")).error(),
            "invalid type: integer `5`, expected a string");
  EXPECT_EQ(read_string_list(boost::json::parse(R"("a")")).error(),
            R"(invalid type: string "a", expected a sequence)");
}

TEST(ReadList, Values) {
  const auto values = read_value_list(boost::json::parse(R"([1,"x",null,{"k":[]}])"));
  ASSERT_TRUE(values);
  EXPECT_EQ(values->size(), 4U);
  EXPECT_EQ(values->at(3), boost::json::parse(R"({"k":[]})"));
  EXPECT_EQ(read_value_list(boost::json::parse("{}")).error(), "invalid type: map, expected a sequence");
  EXPECT_EQ(read_value_list(nullptr).error(), "invalid type: null, expected a sequence");
}

}  // namespace
}  // namespace kestrune::types
