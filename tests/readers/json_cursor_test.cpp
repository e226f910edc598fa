/*
 * Pins how JSON is read step by step through a cursor, down to the wording and the line and column
 * of each failure. The scalar tests call one read on a short text. The record tests pass a
 * callback that receives a field's index and stores that field. One such callback, `read_abc`, is
 * run both over text and over an already parsed value; failures from the parsed value carry no
 * position. A reader returns an empty optional for success, so the tests turn "no failure" into an
 * empty string before comparing.
 */
#include "readers/json_cursor.hpp"

#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

namespace kestrune::readers {
namespace {

using types::assign_read;

// Lists of lists, as deep as the text goes: every level is one more open array.
std::optional<std::string> nested_lists(JsonCursor& in) {
  // `list` runs the callback for an element, and the callback opens the next list. The recursion
  // ends at the innermost `[]`, which has no element to call it for.
  return in.list([&] { return nested_lists(in); });
}

TEST(JsonCursor, AtMost127OpenArraysOrObjects) {
  const auto read = [](std::size_t depth) {
    const auto text = std::string(depth, '[') + std::string(depth, ']');
    JsonCursor in(text);
    auto error = nested_lists(in);
    return error ? *error : std::string();
  };
  EXPECT_EQ(read(127), "");
  // The failure points at the 128th opening bracket, so the limit is applied while going down,
  // before a closing bracket is reached.
  EXPECT_EQ(read(128), "recursion limit exceeded at line 1 column 128");
}

// One text for a single read. Value and failure share a column, so a row that succeeds where it
// should fail shows up as a plain text mismatch.
struct ScalarCase {
  std::string_view text;
  std::string_view expected;  // the value as read, or the failure
};

// `{}` prints the shortest text that reads back as the same double, so `-0.5e1` becomes `-5` and
// an underflow to zero becomes `0`.
std::string as_text(std::expected<double, std::string> read) {
  return read ? fmt::format("{}", *read) : read.error();
}

// Overflow is a failure but underflow is not: `1E400` is refused while `1e-400` reads as 0. An
// integer too long for 64 bits is still a number here: 18446744073709551616 is 2^64 and comes back
// as the nearest double.
TEST(JsonCursor, NumbersFollowTheJsonGrammar) {
  const ScalarCase cases[] = {
      {"12", "12"},
      {"-0.5e1", "-5"},
      {"1E400", "number out of range at line 1 column 5"},
      {"1e-400", "0"},
      {"01", "12"},
      {"1.", "invalid number at line 1 column 2"},
      {"-", "invalid number at line 1 column 1"},
      {"+1", "expected value at line 1 column 1"},
      {"18446744073709551616", "1.8446744073709552e+19"},
  };
  for (const auto& c : cases) {
    JsonCursor in(c.text);
    auto read = as_text(in.f64());
    // A leading zero is a whole number by the grammar, so the cursor stops after `0`. The `1` left
    // over is noticed only by `finish()`, at column 2.
    if (c.text == "01") {
      EXPECT_EQ(in.finish(), "trailing characters at line 1 column 2") << c.text;
      continue;
    }
    EXPECT_EQ(read, c.expected) << c.text;
  }
  // Hundreds of digits overflow as an exponent does.
  const std::string digits(400, '9');
  EXPECT_EQ(as_text(JsonCursor(digits).f64()), "number out of range at line 1 column 400");
}

// The way a number is written decides, not its value: `1.0` and `1e2` are whole but count as
// floating point. The two long literals lie one past either end of the signed range, 2^63 and
// -2^63 - 1, and are reported as bad values rather than bad types.
TEST(JsonCursor, IntegersComeOnlyFromIntegerLiterals) {
  const struct {
    std::string_view text;
    std::string_view error;
  } cases[] = {
      {"1.0", "invalid type: floating point `1.0`, expected i64 at line 1 column 3"},
      {"1e2", "invalid type: floating point `100.0`, expected i64 at line 1 column 3"},
      {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19"},
      {"-9223372036854775809", "invalid value: integer `-9223372036854775809`, expected i64 at line 1 column 20"},
      {"\"5\"", "invalid type: string \"5\", expected i64 at line 1 column 3"},
  };
  for (const auto& c : cases) {
    JsonCursor in(c.text);
    const auto read = in.i64();
    // Stops the test here on success, because `error()` may not be called on a result that holds a
    // value.
    ASSERT_FALSE(read.has_value()) << c.text;
    EXPECT_EQ(read.error(), c.error) << c.text;
  }
}

TEST(JsonCursor, StringsResolveEscapesAndRefuseBadText) {
  const ScalarCase cases[] = {
      {R"("a\"b\\c\/\n\u00e9\ud83d\ude00")", "a\"b\\c/\n\u00e9\U0001F600"},
      {"\"\xE2\x82\xAC\"", "\u20AC"},
      {"\"\xE0\x80\xAF\"", "invalid unicode code point at line 1 column 1"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 1"},
      {"\"\xF4\x90\x80\x80\"", "invalid unicode code point at line 1 column 1"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2"},
      {R"("\ud800x")", "unexpected end of hex escape at line 1 column 7"},
      {R"("\q")", "invalid escape at line 1 column 3"},
      {R"("abc)", "EOF while parsing a string at line 1 column 4"},
  };
  for (const auto& c : cases) {
    JsonCursor in(c.text);
    const auto read = in.text();
    EXPECT_EQ(read ? *read : read.error(), c.expected) << c.text;
  }
}

// `x` is not among the keys, so its value is passed over without the callback, yet a syntax error
// inside it still fails the record. In the `nul` row column 5 is the colon, the last character
// before the value that failed.
TEST(JsonCursor, SkippedValuesAreCheckedToo) {
  constexpr std::string_view keys[] = {"a"};
  const ScalarCase cases[] = {
      {R"({"x":[1,{"y":[true,null,"s"]}],"a":2})", ""},
      {R"({"x":[1,]})", "trailing comma at line 1 column 8"},
      {R"({"x":{"y" 1}})", "expected `:` at line 1 column 10"},
      {R"({"x":{1:2}})", "key must be a string at line 1 column 6"},
      {R"({"x":[1 2]})", "expected `,` or `]` at line 1 column 8"},
      {R"({"x":nul})", "expected value at line 1 column 5"},
  };
  for (const auto& c : cases) {
    JsonCursor in(c.text);
    std::int64_t a = 0;
    // With a single key the index can only be 0, so the callback ignores it.
    const auto error = in.record("struct R", keys, [&](std::size_t) { return assign_read(a, in.i64()); });
    EXPECT_EQ(error.value_or(""), c.expected) << c.text;
  }
}

// A record of a float and two integers, `b` with a default.
struct Abc {
  double a = 0;
  // A default other than zero shows that a field left out keeps its initial value instead of being
  // cleared.
  std::int64_t b = 7;
  std::int64_t c = 0;
};

// The index is a place in `keys`, so `keys`, `required` and the switch must stay in the same
// order. For an array the same index is the element's position, which is why `[1,2,3]` fills a, b
// and c.
std::optional<std::string> read_abc(JsonCursor& in, Abc& out) {
  constexpr std::string_view keys[] = {"a", "b", "c"};
  constexpr bool required[] = {true, false, true};
  return in.record("struct Abc", keys, required, [&](std::size_t index) -> std::optional<std::string> {
    switch (index) {
      case 0: return assign_read(out.a, in.f64());
      case 1: return assign_read(out.b, in.i64());
      default: return assign_read(out.c, in.i64());
    }
  });
}

struct RecordCase {
  std::string_view name;
  std::string_view text;
  std::string_view text_error;   // read as stored text; empty: reads
  std::string_view value_error;  // the same text parsed first; empty: reads
};

// In the `[1]` row the value goes to `a`; `b` at index 1 may be absent, but `c` at index 2 may
// not, which gives "invalid length 2". In `{"b":2}` both `a` and `c` are absent and only `a` is
// named.
TEST(JsonCursor, RequiredFieldsAndTheTwoModes) {
  const RecordCase cases[] = {
      {"every field", R"({"c":3,"b":2,"a":1})", "", ""},
      {"the default left out", R"({"a":1,"c":3})", "", ""},
      {"two left out: the first in key order", R"({"b":2})", "missing field `a` at line 1 column 7",
       "missing field `a`"},
      {"an array up to the last required field", "[1,2,3]", "", ""},
      // The length names the first required field missing, not the count of values.
      {"an array without the last field", "[1]",
       "invalid length 2, expected struct Abc with 3 elements at line 1 column 3",
       "invalid length 2, expected struct Abc with 3 elements"},
      {"an empty array", "[]", "invalid length 0, expected struct Abc with 3 elements at line 1 column 2",
       "invalid length 0, expected struct Abc with 3 elements"},
      // Stored text stops at the first value too many; a parsed value knows its length.
      {"five values", "[1,2,3,4,[5]]", "trailing characters at line 1 column 7",
       "invalid length 5, expected fewer elements in array"},
      {"a wrong type", R"({"a":1,"c":"3"})", "invalid type: string \"3\", expected i64 at line 1 column 14",
       "invalid type: string \"3\", expected i64"},
      {"a whole float for an integer", "[1,2.0,3]",
       "invalid type: floating point `2.0`, expected i64 at line 1 column 6",
       "invalid type: floating point `2.0`, expected i64"},
      {"an integer past the range", "[1,2,9223372036854775808]",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 24",
       "invalid value: integer `9223372036854775808`, expected i64"},
      // A parsed value holds the infinity its text overflowed to; stored text never does.
      {"a float past the range", "[1e400,2,3]", "number out of range at line 1 column 6", ""},
      {"not a record", "true", "invalid type: boolean `true`, expected struct Abc at line 1 column 4",
       "invalid type: boolean `true`, expected struct Abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto from_text = read_document<Abc>(c.text, read_abc);
    EXPECT_EQ(from_text ? "" : from_text.error(), c.text_error);
    // Boost parses the whole text first, so this path sees finished numbers and known array
    // lengths, which is why some rows expect a different outcome here.
    const auto from_value = read_value<Abc>(boost::json::parse(c.text), read_abc);
    EXPECT_EQ(from_value ? "" : from_value.error(), c.value_error);
  }
  // Negative overflow and a left-out `b` together: the infinity keeps its sign and the default
  // stays.
  const auto defaulted = read_value<Abc>(boost::json::parse(R"({"a":-1e400,"c":3})"), read_abc);
  ASSERT_TRUE(defaulted.has_value()) << defaulted.error();
  EXPECT_EQ(defaulted->a, -std::numeric_limits<double>::infinity());
  EXPECT_EQ(defaulted->b, 7);
}

// The members are deliberately out of alphabetical order. `-0.0` must keep its sign and `3.0` its
// fraction, or it would read back as an integer; 18446744073709551615 is the largest unsigned
// 64-bit value. The accented letter is written as it is, while the line feed is escaped again.
TEST(JsonCursor, ValueTextKeepsMemberOrderAndExactNumbers) {
  const auto value =
      boost::json::parse(R"({"z":[0.1,-0.0,1e300,3.0,18446744073709551615,-5],"a":"\u00e9\n","m":null})");
  EXPECT_EQ(value_text(value),
            "{\"z\":[0.1,-0.0,1e300,3.0,18446744073709551615,-5],\"a\":\"\u00e9\\n\",\"m\":null}");
}

}  // namespace
}  // namespace kestrune::readers
