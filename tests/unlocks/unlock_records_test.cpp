/*
 * Feeds small JSON texts to the readers for events, the cache and the manual list, and compares
 * each refusal with its exact message, line and column included where the input is text. Accepted
 * records are mostly written out, read again and compared as whole records, so reader and writer
 * must change together. The case tables share one convention: an empty error means the input must
 * read. The manual list takes two routes, stored text and an already parsed value, and each case
 * runs through both.
 */
#include "unlocks/unlock_records.hpp"

#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

namespace kestrune::unlocks {
namespace {

// Leaves out `manual`, `docs` and `src`, the three fields an event may lack, and gives `circ` as
// an integer although it is read as a double.
constexpr std::string_view event_object =
    R"({"id":"arb:1","ts":1000,"name":"Arbitrum","coin":"ARB","gecko":"arbitrum","slug":"arbitrum",)"
    R"("tokens":10.5,"price":0.8,"circ":100,"allocs":[{"to":"Team","cat":"insiders","tokens":10.5}]})";

struct TextCase {
  std::string_view name;
  std::string_view text;
  std::string_view error;  // empty: reads
};

// Every stored event goes through the cache reader; these are the Event edges of its text form.
const TextCase event_cases[] = {
    {"object without the defaulted fields", event_object, ""},
    {"ten elements", R"(["a",1,"n","C","","s",1,0,0,[]])", ""},
    {"nine elements", R"(["a",1,"n","C","","s",1,0,0])",
     "invalid length 9, expected struct Event with 13 elements at line 1 column 28"},
    {"fourteen elements", R"(["a",1,"n","C","","s",1,0,0,[],false,false,"",1])",
     "trailing characters at line 1 column 46"},
    {"no allocs", R"({"id":"a","ts":1,"name":"n","coin":"C","gecko":"","slug":"s","tokens":1,"price":0,"circ":0})",
     "missing field `allocs` at line 1 column 91"},
    {"no gecko", R"({"id":"a","ts":1,"name":"n","coin":"C","slug":"s","tokens":1,"price":0,"circ":0,"allocs":[]})",
     "missing field `gecko` at line 1 column 92"},
    {"coin twice", R"({"id":"a","coin":"C","coin":"D"})", "duplicate field `coin` at line 1 column 28"},
    {"an alloc's cat twice", R"({"allocs":[{"to":"T","cat":"a","cat":"b"}]})",
     "duplicate field `cat` at line 1 column 37"},
    {"ts with a fraction", R"(["a",1.5,"n","C","","s",1,0,0,[]])",
     "invalid type: floating point `1.5`, expected i64 at line 1 column 8"},
    {"ts as a string", R"(["a","1","n","C","","s",1,0,0,[]])",
     "invalid type: string \"1\", expected i64 at line 1 column 8"},
    {"ts past the signed range", R"(["a",9223372036854775808,"n","C","","s",1,0,0,[]])",
     "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 24"},
    {"tokens as an integer", R"(["a",1,"n","C","","s",7,0,0,[]])", ""},
    {"null price", R"(["a",1,"n","C","","s",7,null,0,[]])",
     "invalid type: null, expected f64 at line 1 column 28"},
    {"broken text", R"({"id":)", "EOF while parsing a value at line 1 column 6"},
    {"a number", "5", "invalid type: integer `5`, expected struct Event at line 1 column 1"},
};

// Arrays fill the fields by position and may stop after the tenth, `allocs`; nine elements are too
// few, and a fourteenth is refused at the comma before it, column 46. A repeated key is reported
// as soon as it is met: "coin twice" also lacks `ts` and more, yet the duplicate is what gets
// named.
TEST(UnlockRecords, EventText) {
  for (const auto& c : event_cases) {
    SCOPED_TRACE(c.name);
    const auto read = read_event_text(c.text);
    if (c.error.empty()) {
      // The streamed message is evaluated only on failure, so `error()` is not called on a result
      // that holds a value.
      ASSERT_TRUE(read.has_value()) << read.error();
      // Written back, every field is there and the text reads to the same record.
      const auto again = read_event_text(write_event(*read));
      ASSERT_TRUE(again.has_value()) << again.error();
      // Records are compared, not texts, because the written form may differ from the input: an
      // array comes back as an object with the defaults spelled out.
      EXPECT_EQ(*again, *read);
    } else {
      ASSERT_FALSE(read.has_value());
      // The column is part of the contract. For "nine elements" it is 28, the closing bracket,
      // where the reader learns that the tenth element is absent.
      EXPECT_EQ(read.error(), c.error);
    }
  }
}

TEST(UnlockRecords, EventDefaultsAndWrittenForm) {
  const auto read = read_event_text(event_object);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_FALSE(read->manual);
  EXPECT_FALSE(read->docs);
  EXPECT_EQ(read->src, "");
  // Comparing the whole text pins the key order, the three defaults at the end and the form of
  // doubles: `circ` was read from 100 and is written as 100.0.
  EXPECT_EQ(write_event(*read),
            R"({"id":"arb:1","ts":1000,"name":"Arbitrum","coin":"ARB","gecko":"arbitrum","slug":"arbitrum",)"
            R"("tokens":10.5,"price":0.8,"circ":100.0,"allocs":[{"to":"Team","cat":"insiders","tokens":10.5}],)"
            R"("manual":false,"docs":false,"src":""})");
}

// Objects tolerate unknown keys with nested values, unlike arrays, where a surplus element is an
// error. `id` follows the skipped `x` directly, so its value shows that reading resumed at the
// right place.
TEST(UnlockRecords, ExtraKeysAreSkipped) {
  const auto read = read_event_text(
      R"({"x":{"a":[1,{"b":2}]},"id":"a","ts":1,"name":"n","coin":"C","gecko":"","slug":"s","tokens":1,)"
      R"("price":0,"circ":0,"allocs":[],"y":[[]]})");
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->id, "a");
}

// JSON has no infinity, so the writer puts null, and the reader takes no null for a double. An
// event with such a number can be written but is lost on the next read.
TEST(UnlockRecords, NonFiniteWrittenAsNullDoesNotReadBack) {
  Event event{.id = "a", .price = std::numeric_limits<double>::infinity()};
  const auto text = write_event(event);
  EXPECT_NE(text.find(R"("price":null)"), std::string::npos);
  EXPECT_FALSE(read_event_text(text).has_value());
}

// `ver` may be absent but `events` may not. The two refused numbers lie just outside the unsigned
// 32-bit range: -1 below it, and 4294967296, one more than its maximum of 4294967295.
const TextCase cache_cases[] = {
    {"no ver", R"({"fetched":5,"events":[]})", ""},
    {"ver -1", R"({"ver":-1,"fetched":5,"events":[]})",
     "invalid value: integer `-1`, expected u32 at line 1 column 9"},
    {"ver 4294967296", R"({"ver":4294967296,"fetched":5,"events":[]})",
     "invalid value: integer `4294967296`, expected u32 at line 1 column 17"},
    {"no events", R"({"ver":2,"fetched":5})", "missing field `events` at line 1 column 21"},
    {"events not a list", R"({"ver":2,"fetched":5,"events":{}})",
     "invalid type: map, expected a sequence at line 1 column 31"},
    {"short array", R"([2,5])", "invalid length 2, expected struct Cache with 3 elements at line 1 column 5"},
};

TEST(UnlockRecords, CacheText) {
  for (const auto& c : cache_cases) {
    SCOPED_TRACE(c.name);
    const auto read = read_cache_text(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(read.has_value()) << read.error();
      // Holds for every accepted case in the table, so a new one that carries a `ver` other than 0
      // would fail here.
      EXPECT_EQ(read->ver, 0U);
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), c.error);
    }
  }
}

TEST(UnlockRecords, CacheRoundTrip) {
  // Picks values that are easy to lose on the way: a quote and a newline that need escaping,
  // negative times and a very small double.
  Cache cache{.ver = cache_version, .fetched = -5, .events = {Event{.id = "a\"\n", .ts = -1, .tokens = 1e-7}}};
  const auto read = read_cache_text(write_cache(cache));
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, cache);
}

struct ListCase {
  std::string_view name;
  std::string_view list;
  std::string_view text_error;   // as stored under "unlocks_manual"; empty: reads
  std::string_view value_error;  // as the manual-list command's parsed argument; empty: reads
};

// The manual list and its recipients, from stored text and from a parsed value: the same rules, but only text has
// positions, and only a value knows the length of an array too long.
TEST(UnlockRecords, ManualListFromTextAndValue) {
  // The first bracket opens the list, the second an entry in array form, and the third stands
  // where the entry's `id` should be, hence the error at column 3.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  // The same 200 levels under the unknown key `x` must be skipped without complaint, so depth
  // alone is no reason to refuse.
  const std::string deep_skipped = R"([{"x":)" + std::string(200, '[') + std::string(200, ']') + "}]";
  // The cases hold views into `deep` and `deep_skipped`, so both strings must outlive the table.
  // An entry may lack every field, while an alloc must have `to`, `cat` and `tokens`.
  const ListCase cases[] = {
      {"empty object", "[{}]", "", ""},
      {"empty array", "[[]]", "", ""},
      {"seven elements", R"([["i","C","n",1,2,3,[]]])", "", ""},
      {"eight elements", R"([["i","C","n",1,2,3,[],0]])", "trailing characters at line 1 column 23",
       "invalid length 8, expected fewer elements in array"},
      {"alloc without cat", R"([{"allocs":[{"to":"x","tokens":1}]}])", "missing field `cat` at line 1 column 33",
       "missing field `cat`"},
      {"alloc without any key", R"([{"allocs":[{}]}])", "missing field `to` at line 1 column 14", "missing field `to`"},
      {"alloc of two texts", R"([{"allocs":[["x","y"]]}])",
       "invalid length 2, expected struct Alloc with 3 elements at line 1 column 21",
       "invalid length 2, expected struct Alloc with 3 elements"},
      {"alloc of four values", R"([{"allocs":[["x","y",1,2]]}])", "trailing characters at line 1 column 23",
       "invalid length 4, expected fewer elements in array"},
      {"a text", R"(["x"])", "invalid type: string \"x\", expected struct Manual at line 1 column 4",
       "invalid type: string \"x\", expected struct Manual"},
      {"ts as a text", R"([{"ts":"soon"}])", "invalid type: string \"soon\", expected i64 at line 1 column 13",
       "invalid type: string \"soon\", expected i64"},
      {"alloc tokens as a text", R"([{"allocs":[["x","y","1"]]}])",
       "invalid type: string \"1\", expected f64 at line 1 column 24", "invalid type: string \"1\", expected f64"},
      {"ts past the signed range", R"([{"ts":9223372036854775808}])",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 26",
       "invalid value: integer `9223372036854775808`, expected i64"},
      // The parsed value already holds the infinity, which saving refuses or clears with its own message.
      {"tokens past the float range", R"([{"tokens":1e400}])", "number out of range at line 1 column 16", ""},
      // Nesting deeper than the records go meets a field that wants a scalar.
      {"deep nesting", deep, "invalid type: sequence, expected a string at line 1 column 3",
       "invalid type: sequence, expected a string"},
      {"deep but skipped", deep_skipped, "", ""},
      {"not a list", "{}", "invalid type: map, expected a sequence at line 1 column 1",
       "invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto from_text = read_manual_list_text(c.list);
    EXPECT_EQ(from_text ? "" : from_text.error(), c.text_error);
    boost::json::parse_options deep_values;
    // Boost.JSON stops at 32 levels by default, and `parse` would throw on the deep cases before
    // the reader saw them. The deepest has 202: the list, the object and 200 arrays.
    deep_values.max_depth = 256;
    const auto from_value = read_manual_list(boost::json::parse(c.list, {}, deep_values));
    EXPECT_EQ(from_value ? "" : from_value.error(), c.value_error);
  }
}

TEST(UnlockRecords, ManualListRoundTripsThroughTextAndValue) {
  // 0.1 + 0.2 is 0.30000000000000004 and returns intact only if all 17 digits are written; 5e20
  // exceeds the signed 64-bit range, so it must stay a double. The second entry checks that an
  // all-default one survives.
  const std::vector<Manual> entries{
      {.id = "allo-1", .coin = "ALLO", .name = "Allo \"x\"\n", .ts = 1700000000000, .tokens = 0.1 + 0.2, .circ = 5e20,
       .allocs = {{"Team", "insiders", 1e-7}, {"", "airdrop", 3}}},
      {}};
  const auto text = write_manual_list(entries);
  EXPECT_EQ(read_manual_list_text(text), entries);
  EXPECT_EQ(read_manual_list(boost::json::parse(text)), entries);
}

}  // namespace
}  // namespace kestrune::unlocks
