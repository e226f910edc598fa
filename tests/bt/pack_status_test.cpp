/*
 * Pins the JSON of a pack status. One expected text per case is held against both writers: the
 * streamed text must match it byte for byte, and the boost::json value must equal its parsed form.
 * A key renamed in one writer alone therefore fails.
 */
#include "bt/pack_status.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "types/json_write.hpp"

namespace kestrune::bt {
namespace {

std::string text_of(const PackStatus& status) {
  types::JsonText out;
  status.serialize(out);
  return out.take();
}

TEST(PackStatusRecords, BothWritersGiveTheSameKeysAndValues) {
  struct Case {
    PackStatus status;
    const char* text;
  };
  // The empty record shows an absent last_error as null. The filled one has a quote to escape and
  // a db_bytes above 4294967295, which 32 bits would cut.
  const Case cases[] = {
      {{},
       R"({"progress":{"running":false,"majors":{"target":0,"downloaded":0},"shitcoins":{"target":0,"downloaded":0},)"
       R"("failures":0,"last_error":null},"majors":{"total":0,"unused":0},"shitcoins":{"total":0,"unused":0},)"
       R"("offline":false,"db_bytes":0})"},
      {{.progress = {.running = true,
                     .majors = {.target = 20, .downloaded = 7},
                     .shitcoins = {.target = 30, .downloaded = 1},
                     .failures = 2,
                     .last_error = "rate \"limited\""},
        .majors = {.total = 9, .unused = 4},
        .shitcoins = {.total = 1, .unused = 0},
        .offline = true,
        .db_bytes = 123456789012},
       R"({"progress":{"running":true,"majors":{"target":20,"downloaded":7},"shitcoins":{"target":30,)"
       R"("downloaded":1},"failures":2,"last_error":"rate \"limited\""},"majors":{"total":9,"unused":4},)"
       R"("shitcoins":{"total":1,"unused":0},"offline":true,"db_bytes":123456789012})"},
  };
  for (const auto& c : cases) {
    // Key order and spacing are pinned only here, since comparing parsed objects ignores both.
    EXPECT_EQ(text_of(c.status), c.text);
    // The value form holds the same members; its text lists them in byte order.
    EXPECT_EQ(pack_status_to_value(c.status), boost::json::parse(c.text));
  }
}

}  // namespace
}  // namespace kestrune::bt
