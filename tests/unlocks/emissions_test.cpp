/*
 * Feeds small JSON documents to parse_emissions and checks which events come out, in what order
 * and with what fields. A document is put together from fragments: item wraps an event list and a
 * price element into one entry, document wraps entries into the data array, and parse reads the
 * text with one fixed time window. Timestamps in the JSON count seconds while the window and
 * Event::ts count milliseconds, so an event at 1500 sits in the middle of the window. The last
 * table checks category_label, which needs no document.
 */
#include "unlocks/emissions.hpp"

#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

namespace kestrune::unlocks {
namespace {

// The window in milliseconds. Events at 1000 and 2000 seconds fall exactly on its ends, and both
// ends count as inside.
constexpr std::int64_t from_ms = 1000000;
constexpr std::int64_t to_ms = 2000000;

// One item around the given event list and first tokenPrice element.
std::string item(std::string_view events, std::string_view price = R"({"symbol":"arb","price":0.8})",
                 std::string_view extra = R"("name":"Arbitrum","gecko_id":"arbitrum","circSupply":1000,)") {
  // Doubled braces are fmt's escape for one literal brace. The text in extra follows the opening
  // brace directly, so it must be empty or bring its own trailing comma. The events text is pasted
  // without quotes, which lets a caller pass an array, a number, null or a quoted string.
  return fmt::format(R"({{{}"protocolSlug":"arbitrum","tokenPrice":[{}],"unlockEvents":{}}})", extra, price, events);
}

std::string document(std::string_view items) { return fmt::format(R"({{"data":[{}]}})", items); }

constexpr std::string_view one_event = R"([{"timestamp":1500,"cliffAllocations":[{"recipient":"Team",)"
                                       R"("category":"insiders","amount":100}]}])";

std::vector<Event> parse(const std::string& text) { return parse_emissions(boost::json::parse(text), from_ms, to_ms); }

TEST(Emissions, ShapesThatGiveEvents) {
  struct Case {
    std::string_view name;
    std::string text;
    std::size_t events;
  };
  // In a raw string the backslashes stay in the text, so the JSON parser sees unlockEvents as one
  // string. Its content is the array with a blank on either side.
  const std::string as_text = item(R"(" [{\"timestamp\":1500,\"cliffAllocations\":[{\"amount\":5}]}] ")");
  // Bad input shows as an empty result, not as an error. In the last case both amounts are finite,
  // but their sum of 2e308 exceeds the largest double, about 1.8e308, and the event is dropped.
  const Case cases[] = {
      {"no data", R"({"x":1})", 0},
      {"data not an array", R"({"data":{}})", 0},
      {"not an object", "[1]", 0},
      {"event list", document(item(one_event)), 1},
      {"event list as array text with blanks", document(as_text), 1},
      {"event list text holding an object", document(item(R"("{}")")), 0},
      {"broken event list text", document(item(R"("[{")")), 0},
      {"event list a number", document(item("5")), 0},
      {"event list null", document(item("null")), 0},
      {"empty tokenPrice", document(item(one_event, "")), 0},
      {"symbol only blanks", document(item(one_event, R"({"symbol":" \u00a0 "})")), 0},
      {"empty slug", document(R"({"protocolSlug":"","tokenPrice":[{"symbol":"A"}],"unlockEvents":[]})"), 0},
      {"no cliff allocations", document(item(R"([{"timestamp":1500}])")), 0},
      {"only empty amounts", document(item(R"([{"timestamp":1500,"cliffAllocations":[{"amount":0},)"
                                           R"({"amount":-1},{"amount":"5"}]}])")),
       0},
      {"timestamp as text", document(item(R"([{"timestamp":"1500","cliffAllocations":[{"amount":1}]}])")), 0},
      {"window ends included", document(item(R"([{"timestamp":1000,"cliffAllocations":[{"amount":1}]},)"
                                             R"({"timestamp":2000,"cliffAllocations":[{"amount":1}]}])")),
       2},
      // A second count too large for milliseconds lies outside every window instead of wrapping.
      {"timestamp overflowing ms", document(item(R"([{"timestamp":9223372036854775,"cliffAllocations":[{"amount":1}]}])")),
       0},
      {"infinite tokens", document(item(R"([{"timestamp":1500,"cliffAllocations":[{"amount":1e308},{"amount":1e308}]}])")),
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse(c.text).size(), c.events);
  }
}

TEST(Emissions, EventFields) {
  // The fraction of 1500.75 is cut before scaling, giving 1500000 ms and not 1500750. The zero
  // amount is left out, the others add up to 100 + 2.5 = 102.5, and a missing recipient or
  // category stays an empty string.
  const auto events = parse(document(item(R"([{"timestamp":1500.75,"cliffAllocations":[{"recipient":"Team",)"
                                          R"("category":"insiders","amount":100},{"amount":0},{"amount":2.5}]}])",
                                          R"({"symbol":" arb ","price":0.8})")));
  ASSERT_EQ(events.size(), 1U);
  const Event want{.id = "arbitrum:1500",
                   .ts = 1500000,
                   .name = "Arbitrum",
                   .coin = "ARB",
                   .gecko = "arbitrum",
                   .slug = "arbitrum",
                   .tokens = 102.5,
                   .price = 0.8,
                   .circ = 1000,
                   .allocs = {{"Team", "insiders", 100}, {"", "", 2.5}}};
  EXPECT_EQ(events[0], want);
}

TEST(Emissions, NamesAndMissingNumbers) {
  // The empty extra removes name, gecko_id and circSupply together. The name then falls back to
  // the upper-cased symbol, where ß becomes SS.
  const auto unnamed = parse(document(item(one_event, R"({"symbol":"ß"})", "")));
  ASSERT_EQ(unnamed.size(), 1U);
  EXPECT_EQ(unnamed[0].name, "SS");
  EXPECT_EQ(unnamed[0].price, 0);
  EXPECT_EQ(unnamed[0].circ, 0);
  EXPECT_EQ(unnamed[0].gecko, "");
  // A name that is present but empty is kept; the fallback to the symbol is for a missing key.
  const auto empty_name = parse(document(item(one_event, R"({"symbol":"A"})", R"("name":"",)")));
  ASSERT_EQ(empty_name.size(), 1U);
  EXPECT_EQ(empty_name[0].name, "");
}

TEST(Emissions, SortedStablyAcrossItems) {
  // Both items have an event at 1200. The one from the first item must stay ahead, which needs a
  // sort that keeps the order of equal times.
  const auto first = item(R"([{"timestamp":1900,"cliffAllocations":[{"amount":1}]},)"
                          R"({"timestamp":1200,"cliffAllocations":[{"amount":1}]}])");
  const auto second = item(R"([{"timestamp":1200,"cliffAllocations":[{"amount":2}]}])", R"({"symbol":"op"})");
  const auto events = parse(document(first + "," + second));
  ASSERT_EQ(events.size(), 3U);
  EXPECT_EQ(events[0].coin, "ARB");
  EXPECT_EQ(events[1].coin, "OP");
  EXPECT_EQ(events[2].ts, 1900000);
}

TEST(Emissions, CategoryLabels) {
  // Keys match whole and by case, so publicSale has a label and publicsale has none. A key without
  // a label gives an empty string.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"publicSale", "Public sale"}, {"publicsale", ""},     {"public_sale", ""},
      {"Uncategorized", ""},         {"", ""},               {"farming", "Rewards"},
      {"privateSale", "Investors"},  {"noncirculating", "Treasury / reserve"},
  };
  for (const auto& [key, label] : cases) {
    EXPECT_EQ(category_label(key), label) << key;
  }
}

}  // namespace
}  // namespace kestrune::unlocks
