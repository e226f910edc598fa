#include "unlocks/unlock_records.hpp"

#include <string_view>

#include <gtest/gtest.h>

namespace kestrune::unlocks {
namespace {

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
     "invalid length 9, expected struct Event with 13 elements at line 1 column 29"},
    {"fourteen elements", R"(["a",1,"n","C","","s",1,0,0,[],false,false,"",1])",
     "invalid length 14, expected fewer elements in array at line 1 column 49"},
    {"no allocs", R"({"id":"a","ts":1,"name":"n","coin":"C","gecko":"","slug":"s","tokens":1,"price":0,"circ":0})",
     "missing field `allocs` at line 1 column 92"},
    {"no gecko", R"({"id":"a","ts":1,"name":"n","coin":"C","slug":"s","tokens":1,"price":0,"circ":0,"allocs":[]})",
     "missing field `gecko` at line 1 column 93"},
    {"coin twice", R"({"id":"a","coin":"C","coin":"D"})", "duplicate field `coin` at line 1 column 27"},
    {"an alloc's cat twice", R"({"allocs":[{"to":"T","cat":"a","cat":"b"}]})",
     "duplicate field `cat` at line 1 column 36"},
    {"ts with a fraction", R"(["a",1.5,"n","C","","s",1,0,0,[]])",
     "invalid type: floating point `1.5`, expected i64 at line 1 column 34"},
    {"ts as a string", R"(["a","1","n","C","","s",1,0,0,[]])",
     "invalid type: string \"1\", expected i64 at line 1 column 34"},
    {"ts past the signed range", R"(["a",9223372036854775808,"n","C","","s",1,0,0,[]])",
     "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 50"},
    {"tokens as an integer", R"(["a",1,"n","C","","s",7,0,0,[]])", ""},
    {"null price", R"(["a",1,"n","C","","s",7,null,0,[]])",
     "invalid type: null, expected f64 at line 1 column 35"},
    {"broken text", R"({"id":)", "incomplete JSON at line 1 column 7"},
    {"a number", "5", "invalid type: integer `5`, expected struct Event at line 1 column 2"},
};

TEST(UnlockRecords, EventText) {
  for (const auto& c : event_cases) {
    SCOPED_TRACE(c.name);
    const auto read = read_event_text(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(read.has_value()) << read.error();
      // Written back, every field is there and the text reads to the same record.
      const auto again = read_event_text(write_event(*read));
      ASSERT_TRUE(again.has_value()) << again.error();
      EXPECT_EQ(*again, *read);
    } else {
      ASSERT_FALSE(read.has_value());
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
  EXPECT_EQ(write_event(*read),
            R"({"id":"arb:1","ts":1000,"name":"Arbitrum","coin":"ARB","gecko":"arbitrum","slug":"arbitrum",)"
            R"("tokens":10.5,"price":0.8,"circ":100.0,"allocs":[{"to":"Team","cat":"insiders","tokens":10.5}],)"
            R"("manual":false,"docs":false,"src":""})");
}

TEST(UnlockRecords, ExtraKeysAreSkipped) {
  const auto read = read_event_text(
      R"({"x":{"a":[1,{"b":2}]},"id":"a","ts":1,"name":"n","coin":"C","gecko":"","slug":"s","tokens":1,)"
      R"("price":0,"circ":0,"allocs":[],"y":[[]]})");
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->id, "a");
}

TEST(UnlockRecords, NonFiniteWrittenAsNullDoesNotReadBack) {
  Event event{.id = "a", .price = std::numeric_limits<double>::infinity()};
  const auto text = write_event(event);
  EXPECT_NE(text.find(R"("price":null)"), std::string::npos);
  EXPECT_FALSE(read_event_text(text).has_value());
}

const TextCase cache_cases[] = {
    {"no ver", R"({"fetched":5,"events":[]})", ""},
    {"ver -1", R"({"ver":-1,"fetched":5,"events":[]})",
     "invalid value: integer `-1`, expected u32 at line 1 column 35"},
    {"ver 4294967296", R"({"ver":4294967296,"fetched":5,"events":[]})",
     "invalid value: integer `4294967296`, expected u32 at line 1 column 43"},
    {"no events", R"({"ver":2,"fetched":5})", "missing field `events` at line 1 column 22"},
    {"events not a list", R"({"ver":2,"fetched":5,"events":{}})",
     "invalid type: map, expected a sequence at line 1 column 34"},
    {"short array", R"([2,5])", "invalid length 2, expected struct Cache with 3 elements at line 1 column 6"},
};

TEST(UnlockRecords, CacheText) {
  for (const auto& c : cache_cases) {
    SCOPED_TRACE(c.name);
    const auto read = read_cache_text(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(read.has_value()) << read.error();
      EXPECT_EQ(read->ver, 0U);
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), c.error);
    }
  }
}

TEST(UnlockRecords, CacheRoundTrip) {
  Cache cache{.ver = cache_version, .fetched = -5, .events = {Event{.id = "a\"\n", .ts = -1, .tokens = 1e-7}}};
  const auto read = read_cache_text(write_cache(cache));
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, cache);
}

struct ValueCase {
  std::string_view name;
  std::string_view text;
  std::string_view error;
};

TEST(UnlockRecords, ManualAndAllocForms) {
  const ValueCase cases[] = {
      {"empty object", "{}", ""},
      {"empty array", "[]", ""},
      {"seven elements", R"(["i","C","n",1,2,3,[]])", ""},
      {"alloc without cat", R"({"allocs":[{"to":"x","tokens":1}]})", "missing field `cat`"},
      {"alloc of two texts", R"({"allocs":[["x","y"]]})", "invalid length 2, expected struct Alloc with 3 elements"},
      {"a text", R"("x")", "invalid type: string \"x\", expected struct Manual"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = read_manual(boost::json::parse(c.text));
    if (c.error.empty()) {
      EXPECT_TRUE(read.has_value()) << read.error();
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), c.error);
    }
  }
  EXPECT_EQ(read_manual_list_text("{}").error(), "invalid type: map, expected a sequence at line 1 column 3");
}

}  // namespace
}  // namespace kestrune::unlocks
