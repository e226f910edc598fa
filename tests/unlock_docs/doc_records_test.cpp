/*
 * Exercises the JSON readers and writers for schedules, saved state and verdicts, checking exact
 * error texts as well as values. Two tables of inputs run through one loop each: an empty error
 * text expects a successful read, any other text must match the returned error in full, including
 * its line and column. The remaining tests look at the values read, at nesting far deeper than
 * real data, and at a state written out and read back. Records may arrive as objects, matched by
 * key, or as arrays, matched by position, so reordering a record's fields changes what an array
 * means.
 */
#include "unlock_docs/doc_records.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace kestrune::unlock_docs {
namespace {

// One row of the input tables. The error is compared as a whole string, so rewording a message or
// shifting a reported column by one breaks the row.
struct TextCase {
  std::string_view name;
  std::string_view text;
  std::string_view error;  // empty: reads
};

// Result files as the reading step writes them.
const TextCase schedule_cases[] = {
    {"empty object", "{}", ""},
    {"empty array", "[]", ""},
    {"followed by white space", "{\"found\":true}  \n\r\n\t ", ""},
    {"two objects", "{} {}", "trailing characters at line 1 column 4"},
    {"groups null", R"({"groups":null})", "invalid type: null, expected a sequence at line 1 column 14"},
    {"tge_date null", R"({"tge_date":null})", ""},
    {"total_supply as digits", R"({"total_supply":"1000"})",
     "invalid type: string \"1000\", expected f64 at line 1 column 22"},
    {"found as a string", R"({"found":"true"})", "invalid type: string \"true\", expected a boolean at line 1 column 15"},
    {"found as 1", R"({"found":1})", "invalid type: integer `1`, expected a boolean at line 1 column 10"},
    {"a number", "5", "invalid type: integer `5`, expected struct Schedule at line 1 column 1"},
    {"seven values", R"([true,"","",1,[],"",1])", "trailing characters at line 1 column 20"},
    {"a comma before the bracket", R"([true,])", "trailing comma at line 1 column 6"},
    {"found twice", R"({"found":true,"found":false})", "duplicate field `found` at line 1 column 22"},
    {"a group's url twice", R"({"groups":[{"url":"a","url":"b"}]})", "duplicate field `url` at line 1 column 28"},
    {"url in two groups", R"({"groups":[{"url":"a"},{"url":"b"}]})", ""},
    {"URL in capitals skipped", R"({"groups":[{"URL":{"deep":[1,{"x":[]}]},"url":"b"}]})", ""},
    {"share and tokens null", R"({"groups":[{"share_pct":null,"tokens":null}]})", ""},
    {"at_tge_pct null", R"({"groups":[{"at_tge_pct":null}]})",
     "invalid type: null, expected f64 at line 1 column 29"},
    {"vest_months null", R"({"groups":[{"vest_months":null}]})",
     "invalid type: null, expected f64 at line 1 column 30"},
    {"whole numbers in float fields", R"({"groups":[{"cliff_months":12,"vest_months":24}]})", ""},
    {"a group as text", R"({"groups":["x"]})", "invalid type: string \"x\", expected struct Group at line 1 column 14"},
    {"plain text", "the schedule is", "expected value at line 1 column 1"},
    {"end of input", "{\"found\":", "EOF while parsing a value at line 1 column 9"},
    {"invalid UTF-8 in a text", "{\"reason\":\"\xC3\x28\"}", "invalid unicode code point at line 1 column 11"},
    {"a lone surrogate", R"({"reason":"\udc00"})", "lone leading surrogate in hex escape at line 1 column 17"},
    {"a line break moves the line", "{\n\"found\":\n 2}", "invalid type: integer `2`, expected a boolean at line 3 column 2"},
};

// The reported column depends on the kind of failure. A value of the wrong type is reported at its
// last character: in {"total_supply":"1000"} the closing quote is column 22. A repeated key is
// reported at the colon after its second appearance, column 22 for the second found. Surplus array
// values are reported at the comma before them: a schedule takes six, so with seven values the
// comma at column 20 fails.
TEST(ScheduleText, ReadsOrFailsWithThePosition) {
  for (const auto& c : schedule_cases) {
    const auto read = read_schedule_text(c.text);
    if (c.error.empty()) {
      // The streamed operands are evaluated only when the assertion fails, so error() is not
      // called on a successful read.
      EXPECT_TRUE(read.has_value()) << c.name << ": " << read.error();
    } else {
      // ASSERT rather than EXPECT: the next line calls error(), which must not happen while the
      // result holds a value.
      ASSERT_FALSE(read.has_value()) << c.name;
      EXPECT_EQ(read.error(), c.error) << c.name;
    }
  }
}

// Both forms of a schedule fill the same members. By key, the unknown member extra is skipped, an
// absent tokens stays empty, and the whole number 10 is accepted for a floating-point field.
TEST(ScheduleText, FieldsReadByKeyAndPosition) {
  const auto by_key = read_schedule_text(
      R"({"found":true,"tge_date":"2025-01-31","groups":[{"name":"Team","share_pct":10,"vesting":"monthly",)"
      R"("start_date":null,"url":"https://x.example/t"}],"extra":[1,2]})");
  ASSERT_TRUE(by_key.has_value()) << by_key.error();
  ASSERT_EQ(by_key->groups.size(), 1u);
  EXPECT_TRUE(by_key->found);
  EXPECT_EQ(by_key->tge_date, "2025-01-31");
  EXPECT_EQ(by_key->groups[0].share_pct, 10.0);
  EXPECT_EQ(by_key->groups[0].tokens, std::nullopt);
  EXPECT_EQ(by_key->groups[0].vesting, "monthly");
  EXPECT_EQ(by_key->groups[0].url, "https://x.example/t");
  // Four values fill the first four members in order, so 5.5 lands in total_supply as the fourth.
  // The groups would come fifth and keep their empty default, since a short array is accepted
  // here.
  const auto by_position = read_schedule_text(R"([true,"why",null,5.5])");
  ASSERT_TRUE(by_position.has_value()) << by_position.error();
  EXPECT_EQ(by_position->reason, "why");
  EXPECT_EQ(by_position->total_supply, 5.5);
  EXPECT_TRUE(by_position->groups.empty());
}

// Numbers fail in two ways. A whole number outside the field's range is an invalid value:
// 2147483648 is one more than an i32 holds, and -1 does not fit a u64. A fraction such as 1.5 in a
// whole-number field is an invalid type. A page given as three values reads and leaves chars at
// its default, whereas an alloc must have its three elements.
const TextCase state_cases[] = {
    {"coins only", R"({"coins":{}})", ""},
    {"two numbers", "[5,6]", ""},
    {"last_find twice", R"({"last_find":1,"last_find":2})", "duplicate field `last_find` at line 1 column 27"},
    {"a page of three", R"({"coins":{"A":{"pages":[["u","t",3]]}}})", ""},
    {"a page of five", R"({"coins":{"A":{"pages":[["u","t",3,4,5]]}}})", "trailing characters at line 1 column 37"},
    {"score past i32", R"({"coins":{"A":{"pages":[{"score":2147483648}]}}})",
     "invalid value: integer `2147483648`, expected i32 at line 1 column 43"},
    {"score with a fraction", R"({"coins":{"A":{"pages":[{"score":1.5}]}}})",
     "invalid type: floating point `1.5`, expected i32 at line 1 column 36"},
    {"negative chars", R"({"coins":{"A":{"pages":[{"chars":-1}]}}})",
     "invalid value: integer `-1`, expected u64 at line 1 column 35"},
    {"negative hash", R"({"coins":{"A":{"hash":-1}}})", "invalid value: integer `-1`, expected u64 at line 1 column 24"},
    {"negative read_hash", R"({"coins":{"A":{"read_hash":-2}}})",
     "invalid value: integer `-2`, expected u64 at line 1 column 29"},
    {"coins as a list", R"({"coins":[]})", "invalid type: sequence, expected a map at line 1 column 10"},
    {"a manual entry's ts twice", R"({"coins":{"A":{"unlocks":[{"ts":1,"ts":2}]}}})",
     "duplicate field `ts` at line 1 column 39"},
    // An entry's recipient has no defaults, unlike the entry itself.
    {"a manual entry's alloc without cat", R"({"coins":{"A":{"unlocks":[{"allocs":[{"to":"T","tokens":1}]}]}}})",
     "missing field `cat` at line 1 column 58"},
    {"a manual entry's alloc of two texts", R"({"coins":{"A":{"unlocks":[{"allocs":[["T","insiders"]]}]}}})",
     "invalid length 2, expected struct Alloc with 3 elements at line 1 column 53"},
    {"a manual entry's whole alloc", R"({"coins":{"A":{"unlocks":[{"allocs":[["T","insiders",1]]}]}}})", ""},
    {"a group six levels deep", R"({"coins":{"A":{"schedule":{"groups":[{"name":"T","name":"U"}]}}}})",
     "duplicate field `name` at line 1 column 56"},
    {"a coin as a number", R"({"coins":{"A":1}})", "invalid type: integer `1`, expected struct DocCoin at line 1 column 15"},
};

TEST(DocsStateText, ReadsOrFailsWithThePosition) {
  for (const auto& c : state_cases) {
    const auto read = read_docs_state_text(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(read.has_value()) << c.name << ": " << read.error();
    } else {
      ASSERT_FALSE(read.has_value()) << c.name;
      EXPECT_EQ(read.error(), c.error) << c.name;
    }
  }
  // The table above checks only that this form reads, so the values are checked here: the first
  // number is last_find, the second last_read.
  const auto numbers = read_docs_state_text("[5,6]");
  ASSERT_TRUE(numbers.has_value());
  EXPECT_EQ(numbers->last_find, 5);
  EXPECT_EQ(numbers->last_read, 6);
  EXPECT_TRUE(numbers->coins.empty());
}

// Nesting depth must not turn into call depth, or long runs of brackets could exhaust the stack.
TEST(DocsStateText, DeepValuesFailOrAreSkippedWithoutRecursion) {
  const std::string arrays = std::string(128, '[') + std::string(128, ']');
  // The first bracket opens the schedule in its array form. The second stands where found, a
  // boolean, is expected, so reading stops at column 2 whatever follows.
  EXPECT_EQ(read_schedule_text(arrays).error(), "invalid type: sequence, expected a boolean at line 1 column 2");
  // The member other is unknown, so its value is skipped, 100000 levels deep, while the brackets
  // still have to match.
  const std::string skipped = R"({"other":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_TRUE(read_docs_state_text(skipped).has_value());
  const std::string unclosed = R"({"other":)" + std::string(100000, '[');
  // The prefix {"other": is 9 characters long and 100000 brackets follow, so the input ends at
  // column 100009.
  EXPECT_EQ(read_docs_state_text(unclosed).error(), "EOF while parsing a list at line 1 column 100009");
}

// A coin with values that are easy to lose in a round trip: a quote and a line break inside a
// text, a non-ASCII letter, negative whole numbers, the largest unsigned 64-bit number, and an
// empty text within a list.
DocCoin full_coin() {
  DocCoin coin;
  coin.coin = "ABC";
  coin.name = "Abc \"Protocol\"\n";
  coin.gecko = "abc";
  coin.symbol = "ABCUSDT";
  // The sum is not exactly 0.3 in binary floating point, so a writer that rounds to a few digits
  // would fail the comparison after reading back.
  coin.price = 0.1 + 0.2;
  // Larger than any 64-bit integer (about 1.8e19), so it survives only if it is handled as a
  // floating-point number.
  coin.circ = 1e20;
  coin.total = 5e-7;
  coin.links = {"https://abc.example", ""};
  coin.links_at = -1;
  coin.user_urls = {"https://docs.abc.example/t"};
  coin.pages = {{"https://abc.example/a", "A", -3, 18446744073709551615ull}};
  coin.pdf = "https://abc.example/w.pdf";
  coin.found_at = 9;
  coin.stage = "read";
  coin.note = "ñ";
  coin.hash = 18446744073709551615ull;
  coin.read_hash = 1;
  coin.read_at = 2;
  Group group{.name = "Team", .share_pct = 10, .at_tge_pct = 20, .vesting = "monthly", .start_date = "2025-01"};
  // The second group is all defaults, so empty texts and absent optional values go through the
  // round trip next to a filled group.
  coin.schedule = Schedule{.found = true, .tge_date = "2025-01-31", .total_supply = 1e6, .groups = {group, {}}};
  coin.tge = "2025-02-01";
  coin.unlocks = {{.id = "docs-abc-1", .coin = "ABC", .ts = 1000, .tokens = 2.5, .allocs = {{"Team", "insiders", 2.5}}}};
  coin.status = "ok";
  coin.review_note = "fine";
  return coin;
}

// Equality after reading back would not notice a changed field order, since keys are matched by
// name. The two searches in the written text therefore pin parts of that order, and the page and
// group texts below pin theirs completely.
TEST(DocCoinText, WritesEveryFieldInOrderAndReadsItBack) {
  DocsState state{.last_find = 1, .last_read = 2, .coins = {{"ABC", full_coin()}, {"Z", DocCoin{.coin = "Z"}}}};
  const auto text = write_docs_state(state);
  // The largest u64 must appear as plain digits, neither negative nor in exponent form.
  EXPECT_NE(text.find(R"("hash":18446744073709551615,"read_hash":1,)"), std::string::npos) << text;
  // This run of fields comes from Z, which has only its coin set. It shows that an absent schedule
  // and an absent tge are written as null instead of being left out.
  EXPECT_NE(text.find(R"("schedule":null,"tge":null,"unlocks":[],"status":"","review_note":""})"), std::string::npos);
  const auto read = read_docs_state_text(text);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, state);

  std::string page;
  append_page(page, Page{});
  EXPECT_EQ(page, R"({"url":"","title":"","score":0,"chars":0})");
  std::string group;
  // Whole-valued floats keep their fraction, 0.0, unlike the integer score and chars of the page
  // above, and absent optional values are written as null.
  append_group(group, Group{.tokens = 1.5});
  EXPECT_EQ(group, R"({"name":"","category":"","share_pct":null,"tokens":1.5,"at_tge_pct":0.0,"cliff_months":0.0,)"
                   R"("cliff_release_pct":0.0,"vesting":"","vest_months":0.0,"start_date":null,"quote":"","url":""})");
}

// An empty object and an empty array both mean a record with nothing set, at the top level and for
// a coin nested in the state.
TEST(DocRecordText, EmptyFormsGiveTheDefaults) {
  for (const std::string_view text : {"{}", "[]", " { } "}) {
    EXPECT_EQ(read_docs_state_text(text), DocsState{}) << text;
    EXPECT_EQ(read_schedule_text(text), Schedule{}) << text;
    EXPECT_EQ(read_verdict_text(text), Verdict{}) << text;
    // With "{}" the text becomes {"coins":{"A":{}}}. The arrow needs a successful read, and at()
    // throws if the coin is absent.
    EXPECT_EQ(read_docs_state_text(std::string(R"({"coins":{"A":)") + std::string(text) + "}}")->coins.at("A"),
              DocCoin{});
  }
}

// Positions follow the order status, tge, note. The two-value array stops before note, which keeps
// its default, and the unknown member x is skipped.
TEST(VerdictText, ReadsItsThreeMembers) {
  EXPECT_EQ(read_verdict_text(R"({"status":"ok","tge":null,"note":"n","x":1})"),
            (Verdict{.status = "ok", .note = "n"}));
  EXPECT_EQ(read_verdict_text(R"(["no","2025-03"])"), (Verdict{.status = "no", .tge = "2025-03"}));
  EXPECT_EQ(read_verdict_text(R"({"note":"a","note":"b"})").error(), "duplicate field `note` at line 1 column 19");
  EXPECT_EQ(read_verdict_text("true").error(), "invalid type: boolean `true`, expected struct Verdict at line 1 column 4");
}

// JSON has no notation for infinity or NaN. The two divisions produce one of each, and both must
// become null.
TEST(DocRecordValues, NonFiniteFloatsAreNull) {
  const auto value = schedule_value(Schedule{.total_supply = 1.0 / 0.0, .groups = {Group{.at_tge_pct = 0.0 / 0.0}}});
  EXPECT_TRUE(value.at("total_supply").is_null());
  EXPECT_TRUE(value.at("groups").at(0).at("at_tge_pct").is_null());
  // Boost.JSON compares objects by key and value, not by order, so this does not check the order
  // of the members.
  EXPECT_EQ(page_value(Page{"u", "t", 3, 4}), (boost::json::object{{"url", "u"}, {"title", "t"}, {"score", 3}, {"chars", 4}}));
}

}  // namespace
}  // namespace kestrune::unlock_docs
