#include "types/json_cursor.hpp"

#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace kestrune::types {
namespace {

// Lists of lists, as deep as the text goes: every level is one more open array.
std::optional<std::string> nested_lists(JsonCursor& in) {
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
  EXPECT_EQ(read(128), "recursion limit exceeded at line 1 column 128");
}

struct ScalarCase {
  std::string_view text;
  std::string_view expected;  // the value as read, or the failure
};

std::string as_text(std::expected<double, std::string> read) {
  return read ? fmt::format("{}", *read) : read.error();
}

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
    if (c.text == "01") {
      EXPECT_EQ(in.finish(), "trailing characters at line 1 column 2") << c.text;
      continue;
    }
    EXPECT_EQ(read, c.expected) << c.text;
  }
}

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
    const auto error = in.record("struct R", keys, [&](std::size_t) { return assign_read(a, in.i64()); });
    EXPECT_EQ(error.value_or(""), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace kestrune::types
