#include "remote/access_code.hpp"

#include <set>

#include <gtest/gtest.h>

namespace kestrune::remote {
namespace {

TEST(NewAccessToken, ThirtyTwoCharactersOfDigitsAndLowerCaseLetters) {
  std::set<std::string> seen;
  std::set<char> used;
  for (int draw = 0; draw < 200; ++draw) {
    const auto code = new_access_token();
    ASSERT_EQ(code.size(), access_code_length);
    for (char c : code) {
      ASSERT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) << code;
      used.insert(c);
    }
    seen.insert(code);
  }
  EXPECT_EQ(seen.size(), 200U);  // a repeat would mean a broken random source
  EXPECT_EQ(used.size(), 36U);   // every character of the alphabet turns up in 6400 draws
}

TEST(AccessCodeMatches, OnlyTheWholeStoredCode) {
  const std::string stored = "0123456789abcdefghijklmnopqrstuv";
  struct Case {
    std::string_view name;
    std::string given, stored;
    bool matches;
  };
  const Case cases[] = {
      {"equal", stored, stored, true},
      {"prefix", stored.substr(0, 31), stored, false},
      {"one_more_character", stored + "w", stored, false},
      {"last_byte_differs", stored.substr(0, 31) + "x", stored, false},
      {"first_byte_differs", "x" + stored.substr(1), stored, false},
      {"empty_given", "", stored, false},
      // An empty or short stored code refuses every login, even the same text.
      {"empty_stored", "", "", false},
      {"short_stored", std::string(23, 'a'), std::string(23, 'a'), false},
      {"shortest_usable_stored", std::string(24, 'a'), std::string(24, 'a'), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(access_code_matches(c.given, c.stored), c.matches);
  }
}

}  // namespace
}  // namespace kestrune::remote
