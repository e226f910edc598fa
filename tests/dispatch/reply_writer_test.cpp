// The reply writer: what a body's result becomes on the page.
#include "dispatch/reply_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <boost/json/parse.hpp>

#include "types/market_records.hpp"
#include "types/settings.hpp"

namespace kestrune::dispatch {
namespace {

// A record whose field order is not alphabetical, to show that records keep their own order.
struct MetaLike {
  std::string symbol;
  double tick_size = 0;
  // An empty value is written as null with its key kept, so the reply has the same keys either
  // way.
  std::optional<double> min_notional;
  std::uint32_t price_precision = 0;

  // The order of the calls is the order in the text, and each key must be followed directly by its
  // value.
  std::string to_json() const {
    types::JsonText out;
    out.begin_object()
        .key("symbol").str(symbol)
        .key("tick_size").f64(tick_size)
        .key("min_notional").opt_f64(min_notional)
        .key("price_precision").u64(price_precision)
        .end_object();
    return out.take();
  }
};

TEST(CommandReply, RecordsKeepFieldOrder) {
  EXPECT_EQ(write_reply(MetaLike{"BTCUSDT", 0.1, 5.0, 2}),
            R"({"symbol":"BTCUSDT","tick_size":0.1,"min_notional":5.0,"price_precision":2})");
  // JSON has no NaN, so the tick size comes out as null, just like the absent min_notional.
  EXPECT_EQ(write_reply(MetaLike{"X", std::nan(""), std::nullopt, 0}),
            R"({"symbol":"X","tick_size":null,"min_notional":null,"price_precision":0})");
  // The shared records plug in the same way.
  EXPECT_EQ(write_reply(std::optional<types::SymbolMeta>{}), "null");
  const types::SymbolMeta meta{.symbol = "ETHUSDT", .tick_size = 0.01};
  // A present optional adds nothing around the record's own text.
  EXPECT_EQ(write_reply(std::optional<types::SymbolMeta>{meta}), meta.to_json());
  EXPECT_EQ(write_reply(std::vector<types::Settings>{{}, {}}),
            "[" + types::Settings{}.to_json() + "," + types::Settings{}.to_json() + "]");
}

TEST(CommandReply, DynamicDocumentsAreSortedAtEveryLevel) {
  // Keys are out of order at three depths: the top level, inside "status", and in the object
  // inside the list "b".
  auto doc = boost::json::parse(R"({"status":{"rss":{"ok":true},"api":{"ok":false}},"b":[{"z":1,"a":2}],"a":1})");
  // Only object keys are sorted; the items of a list keep their places.
  EXPECT_EQ(write_reply(doc), R"({"a":1,"b":[{"a":2,"z":1}],"status":{"api":{"ok":false},"rss":{"ok":true}}})");
  // Passing the object itself, rather than the value that holds it, must give the same text.
  EXPECT_EQ(write_reply(doc.as_object()), write_reply(doc));
}

TEST(CommandReply, Values) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct ValueCase {
    std::string_view name;
    std::string got;
    std::string_view want;
  };
  // Whole doubles keep their ".0", so 3.0 does not turn into an integer. The 64-bit limits must
  // come out digit for digit, which a detour through double would lose. Infinities become null one
  // by one without spoiling the rest of their list, and pairs become two-item lists, so their
  // order is kept where an object's keys would be sorted.
  const ValueCase cases[] = {
      {"null", write_reply(Null{}), "null"},
      {"absent_optional", write_reply(std::optional<MetaLike>{}), "null"},
      {"present_optional", write_reply(std::optional<std::string>{"a"}), R"("a")"},
      {"empty_list", write_reply(std::vector<std::string>{}), "[]"},
      {"list_in_order", write_reply(std::vector<std::string>{"b", "a"}), R"(["b","a"])"},
      {"kv_pairs", write_reply(std::vector<std::pair<std::string, std::string>>{{"k", "v"}, {"a", "b"}}),
       R"([["k","v"],["a","b"]])"},
      {"nan", write_reply(std::nan("")), "null"},
      {"infinities", write_reply(std::vector<double>{inf, -inf, 1.5}), "[null,null,1.5]"},
      {"whole_float", write_reply(3.0), "3.0"},
      {"signed", write_reply(std::int64_t{-5}), "-5"},
      {"signed_min", write_reply(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {"u32", write_reply(std::uint32_t{4294967295u}), "4294967295"},
      {"unsigned", write_reply(std::uint64_t{18446744073709551615u}), "18446744073709551615"},
      {"boolean", write_reply(false), "false"},
      {"text_escaped", write_reply(std::string("a\"b\n")), R"("a\"b\n")"},
      {"optional_list_absent", write_reply(std::optional<std::vector<int>>{}), "null"},
      {"nested_lists", write_reply(std::vector<std::vector<std::string>>{{}, {"a"}}), R"([[],["a"]])"},
      {"list_of_records", write_reply(std::vector<MetaLike>{{"A", 1, std::nullopt, 0}}),
       R"([{"symbol":"A","tick_size":1.0,"min_notional":null,"price_precision":0}])"},
  };
  // The trace names the failing row, and EXPECT lets the remaining rows run.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

}  // namespace
}  // namespace kestrune::dispatch
