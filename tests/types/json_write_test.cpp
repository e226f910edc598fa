#include "types/json_write.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

namespace kestrune::types {
namespace {

std::string f64_text(double value) {
  std::string out;
  append_f64(out, value);
  return out;
}

struct F64Case {
  std::string_view name;
  double value;
  std::string_view want;
};

const F64Case f64_cases[] = {
    {"whole keeps fraction", 3.0, "3.0"},
    {"tenth", 0.1, "0.1"},
    {"zero", 0.0, "0.0"},
    {"negative zero", -0.0, "-0.0"},
    {"plain fraction", 123.456, "123.456"},
    {"negative plain", -42.5, "-42.5"},
    {"largest plain", 1e15, "1000000000000000.0"},
    {"plain with fraction near top", 1234567890123456.8, "1234567890123456.8"},
    {"first scientific", 1e16, "1e16"},
    {"large scientific", -2.5e20, "-2.5e20"},
    {"smallest plain", 1e-5, "0.00001"},
    {"small plain", 0.000123, "0.000123"},
    {"just below plain", 9.999e-6, "9.999e-6"},
    {"next double below the smallest plain", 9.999999999999999e-6, "9.999999999999999e-6"},
    {"smallest plain, negative", -1e-5, "-0.00001"},
    {"largest double below the first scientific", 9999999999999998.0, "9999999999999998.0"},
    {"whole beyond 2^53", 9007199254740994.0, "9007199254740994.0"},
    {"small scientific", 1.5e-7, "1.5e-7"},
    {"max double", std::numeric_limits<double>::max(), "1.7976931348623157e308"},
    {"min subnormal", std::numeric_limits<double>::denorm_min(), "5e-324"},
    {"single precision tenth widened", static_cast<double>(0.1F), "0.10000000149011612"},
    {"seventeen digits split by the point", 123456789.12345679, "123456789.12345679"},
    {"power of two, scientific", 1152921504606846976.0, "1.152921504606847e18"},
    {"power of two, small", 0x1p-20, "9.5367431640625e-7"},
    {"one digit, scientific", 3e-300, "3e-300"},
    {"nan", std::nan(""), "null"},
    {"infinity", std::numeric_limits<double>::infinity(), "null"},
    {"negative infinity", -std::numeric_limits<double>::infinity(), "null"},
};

TEST(AppendF64, Table) {
  for (const auto& c : f64_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(f64_text(c.value), c.want);
  }
}

// The significant digits of a number's text, without sign, point, exponent and the zeros around them.
std::string significant_digits(std::string_view text) {
  text = text.substr(0, text.find('e'));
  std::string digits;
  for (const char c : text) {
    if (c >= '0' && c <= '9' && !(digits.empty() && c == '0')) {
      digits += c;
    }
  }
  while (!digits.empty() && digits.back() == '0') {
    digits.pop_back();
  }
  return digits;
}

// Whatever layout a value gets, its text must read back to exactly the same double, with the shortest digits
// std::to_chars finds.
TEST(AppendF64, RandomBitPatternsReadBackAndHaveTheShortestDigits) {
  std::mt19937_64 bits(20240601);
  for (int round = 0; round < 20000; ++round) {
    const double value = std::bit_cast<double>(bits());
    if (!std::isfinite(value)) {
      continue;
    }
    const auto text = f64_text(value);
    double back = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(ec, std::errc{}) << text;
    ASSERT_EQ(end, text.data() + text.size()) << text;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(value)) << text;
    std::array<char, 32> shortest{};
    const auto written = std::to_chars(shortest.begin(), shortest.end(), value, std::chars_format::scientific);
    ASSERT_EQ(significant_digits(text), significant_digits({shortest.data(), written.ptr})) << text;
  }
}

// The quick path must give append_f64's text for every value: rounded ones of every size and sign up to past
// the 15 digits it takes, values one ulp beside them, and values that are not rounded at all.
TEST(AppendRoundedF64, SameTextAsAppendF64) {
  std::mt19937_64 bits(20241219);
  const std::array<double, 5> scales = {1, 10, 100, 1000, 10000};
  auto check = [](double value, int decimals) {
    std::string out;
    append_rounded_f64(out, value, decimals);
    ASSERT_EQ(out, f64_text(value)) << decimals;
  };
  for (int round = 0; round < 20000; ++round) {
    const int decimals = static_cast<int>(bits() % scales.size());
    const int digits = 1 + static_cast<int>(bits() % 18);
    const double magnitude = std::pow(10.0, digits);
    const double units = std::round(std::ldexp(static_cast<double>(bits() >> 11), -53) * magnitude);
    const double value = (bits() % 2 ? -units : units) / scales[static_cast<std::size_t>(decimals)];
    check(value, decimals);
    check(std::nextafter(value, 0.0), decimals);
    check(std::bit_cast<double>(bits()), decimals);
  }
  for (double value : {0.0, -0.0, 0.05, -0.05, 1e-4, 100.0, 0.1 + 0.2, 1e15, 999999999999999.0,
                       std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    for (int decimals : {-1, 0, 2, 4, 5}) {
      check(value, decimals);
    }
  }
}

// The text must be append_f64's of the value rounded as std::round does it: across the quick path's limit of 15
// digits, at exact halves of a unit and one ulp beside them, for both signs, and outside the listed places.
TEST(AppendF64ToPlaces, SameTextAsRoundingThenAppendF64) {
  std::mt19937_64 bits(20241220);
  auto check = [](double value, int places) {
    const double scale = std::pow(10.0, places);
    std::string out;
    append_f64_to_places(out, value, places);
    ASSERT_EQ(out, f64_text(std::round(value * scale) / scale)) << value << " " << places;
  };
  for (int round = 0; round < 20000; ++round) {
    const int places = static_cast<int>(bits() % 5);
    const double magnitude = std::pow(10.0, 1 + static_cast<int>(bits() % 18));
    const double units = std::ldexp(static_cast<double>(bits() >> 11), -53) * magnitude;
    const double value = (bits() % 2 ? -units : units) / std::pow(10.0, places);
    check(value, places);
    const double half = (std::floor(units) + 0.5) / std::pow(10.0, places);
    check(half, places);
    check(std::nextafter(half, 0.0), places);
    check(std::nextafter(half, 1e300), places);
    check(std::bit_cast<double>(bits()), places);
  }
  for (double value : {0.0, -0.0, -0.001, 0.5, -0.5, 2.5, 0.125, 1e15, 999999999999999.4, 999999999999999.5,
                       std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    for (int places : {-1, 0, 2, 4, 5}) {
      check(value, places);
    }
  }
}

TEST(AppendI64, Table) {
  struct Case {
    std::int64_t value;
    std::string_view want;
  };
  const Case cases[] = {
      {0, "0"},
      {-1, "-1"},
      {99999999, "99999999"},
      {100000000, "100000000"},  // the first with a second group of eight digits
      {-1700086440000, "-1700086440000"},
      {10000000000000000, "10000000000000000"},
      {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_i64(out, c.value);
    EXPECT_EQ(out, c.want);
  }
}

struct DocumentCase {
  std::string_view name;
  std::string_view input;
  std::string_view want;
};

const DocumentCase document_cases[] = {
    {"keys in byte order, upper case first", R"({"b":1,"a":2,"B":3})", R"({"B":3,"a":2,"b":1})"},
    {"nested objects sorted, arrays keep order", R"({"z":{"y":1,"x":[{"d":1,"c":2},3]},"a":null})",
     R"({"a":null,"z":{"x":[{"c":2,"d":1},3],"y":1}})"},
    {"whole float keeps fraction, integers do not get one", R"([3.0,3,-7,1e16,0.5])", R"([3.0,3,-7,1e16,0.5])"},
    {"64-bit extremes", R"([18446744073709551615,-9223372036854775808])",
     R"([18446744073709551615,-9223372036854775808])"},
    {"escapes", R"(["q\"b\\s\n\t\r\b\f\u0001/"])", R"(["q\"b\\s\n\t\r\b\f\u0001/"])"},
    {"non-ascii text unchanged", R"({"é":"ü€"})", R"({"é":"ü€"})"},
    {"empty containers", R"({"a":[],"b":{}})", R"({"a":[],"b":{}})"},
    {"booleans", R"([true,false])", R"([true,false])"},
};

TEST(WriteJson, Table) {
  for (const auto& c : document_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(write_json(boost::json::parse(c.input)), c.want);
  }
}

// Values built in code can hold numbers that JSON cannot.
TEST(WriteJson, NonFiniteInValueIsNull) {
  boost::json::object doc;
  doc["x"] = std::nan("");
  doc["y"] = -std::numeric_limits<double>::infinity();
  EXPECT_EQ(write_json(doc), R"({"x":null,"y":null})");
  EXPECT_TRUE(f64_value(std::nan("")).is_null());
  EXPECT_EQ(f64_value(2.5).as_double(), 2.5);
}

TEST(JsonText, KeepsFieldOrderAndPlacesCommas) {
  JsonText out;
  out.begin_object()
      .key("z").i64(-1)
      .key("a").begin_array().f64(1.5).f64(2.0).begin_array().end_array().end_array()
      .key("m").opt_f64(std::nullopt)
      .key("n").opt_f64(0.25)
      .key("s").str("x\"y")
      .key("b").boolean(false)
      .key("u").u64(18446744073709551615ULL)
      .key("d").value(boost::json::parse(R"({"k":1,"j":[2]})"))
      .key("e").begin_object().end_object()
      .end_object();
  EXPECT_EQ(out.text(),
            R"({"z":-1,"a":[1.5,2.0,[]],"m":null,"n":0.25,"s":"x\"y","b":false,"u":18446744073709551615,)"
            R"("d":{"j":[2],"k":1},"e":{}})");
}

// A key known only at run time is escaped; a literal one is copied as it stands.
TEST(JsonText, EscapesKeysThatAreNotLiterals) {
  const std::string name = "a\"b\n";
  JsonText out;
  out.begin_object().key(name).i64(1).key(std::string_view("c")).i64(2).key("d").i64(3).end_object();
  EXPECT_EQ(out.text(), R"({"a\"b\n":1,"c":2,"d":3})");
}

TEST(JsonText, TopLevelArrayOfRecords) {
  JsonText out;
  out.begin_array();
  for (int row = 0; row < 3; ++row) {
    out.begin_object().key("row").i64(row).end_object();
  }
  out.end_array();
  EXPECT_EQ(out.take(), R"([{"row":0},{"row":1},{"row":2}])");
}

struct DecimalCase {
  std::string_view name;
  double value;
  std::string_view want;
};

const DecimalCase decimal_cases[] = {
    {"whole without point", 100.0, "100"},
    {"half", 0.5, "0.5"},
    {"negative fraction", -3.25, "-3.25"},
    {"tiny without exponent", 1e-7, "0.0000001"},  // append_f64 would write 1e-7
    {"large without exponent", 2.5e20, "250000000000000000000"},
    {"zero", 0.0, "0"},
    {"negative zero", -0.0, "0"},
    {"shortest round trip", 0.1 + 0.2, "0.30000000000000004"},
    {"digits across the point", 1234.5678, "1234.5678"},
    {"not finite", std::numeric_limits<double>::quiet_NaN(), ""},
    {"infinite", -std::numeric_limits<double>::infinity(), ""},
};

TEST(AppendDecimal, Table) {
  for (const auto& c : decimal_cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    append_decimal(out, c.value);
    EXPECT_EQ(out, c.want);
  }
}

struct PrettyCase {
  std::string_view name;
  std::string_view input;
  std::string_view want;
};

const PrettyCase pretty_cases[] = {
    {"scalar", "2.0", "2.0"},
    {"empty containers stay on one line", R"({"b":[],"a":{}})", "{\n  \"a\": {},\n  \"b\": []\n}"},
    {"nested, keys in byte order", R"({"z":[1,{"y":null,"B":true}],"a":"x"})",
     "{\n  \"a\": \"x\",\n  \"z\": [\n    1,\n    {\n      \"B\": true,\n      \"y\": null\n    }\n  ]\n}"},
};

TEST(WriteJsonPretty, Table) {
  for (const auto& c : pretty_cases) {
    SCOPED_TRACE(c.name);
    const std::string text = write_json_pretty(boost::json::parse(c.input));
    EXPECT_EQ(text, c.want);
    EXPECT_EQ(write_json(boost::json::parse(text)), write_json(boost::json::parse(c.input)));
  }
}

}  // namespace
}  // namespace kestrune::types
