// CoinGecko's market rows from an answer in its documented form (coingecko_markets.json beside this file), and
// what each rule does with a row it cannot read.
#include "services/coingecko/market_rows.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>

#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

namespace kestrune::services::coingecko {
namespace {

// The data file is found relative to the parent of KESTRUNE_TEST_DATA. If it cannot be opened the
// text is empty and the parse throws, so a missing file shows as an exception and not as an empty
// list.
boost::json::value documented_answer() {
  const auto path = std::filesystem::path(KESTRUNE_TEST_DATA).parent_path() / "services" / "coingecko_markets.json";
  std::ifstream file(path);
  return boost::json::parse(std::string(std::istreambuf_iterator<char>(file), {}));
}

TEST(CoinGeckoMarketRows, TheDocumentedAnswer) {
  // With the failing rule a sample row that cannot be read ends the test with its error, instead
  // of quietly shortening the list.
  const auto rows = read_market_rows(documented_answer(), UnreadRow::fail);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ(rows->front(), (MarketRow{.id = "bitcoin", .symbol = "btc", .name = "Bitcoin", .current_price = 64671,
                                      .market_cap = 1297846869995, .total_volume = 17135990479,
                                      .circulating_supply = 20068353, .total_supply = 20068353,
                                      .max_supply = 21000000}));
  EXPECT_EQ(rows->back().id, "ethereum");
  EXPECT_EQ(rows->back().current_price, 3120.5);
  EXPECT_EQ(rows->back().max_supply, std::nullopt) << "null is what CoinGecko writes for an unknown supply";
}

// An empty `error` means the read must succeed, so empty `ids` beside it stand for a list without
// rows, not for a failure.
struct RowsCase {
  std::string_view name;
  std::string_view answer;
  UnreadRow unread;
  std::vector<std::string_view> ids;  // when read
  std::string_view error;             // else
};

TEST(CoinGeckoMarketRows, UnreadRowsByRule) {
  // The good row comes first, which makes the other one "row 2" in the errors, counted from 1. Its
  // text market_cap and 1e400 also show that such numbers do not make a row unreadable under
  // either rule.
  constexpr std::string_view good = R"({"id":"a","symbol":"a","market_cap":"5","total_volume":1e400})";
  const auto with = [&](std::string_view other) { return fmt::format("[{},{}]", good, other); };
  const std::string missing = with(R"({"symbol":"b"})");
  const std::string wrong_type = with(R"({"id":"b","symbol":7})");
  const std::string no_object = with("3");
  const RowsCase cases[] = {
      {"missing_id_left_out", missing, UnreadRow::leave_out, {"a"}, ""},
      {"missing_id_fails", missing, UnreadRow::fail, {}, R"(CoinGecko markets: row 2: no "id")"},
      {"symbol_of_another_type_fails", wrong_type, UnreadRow::fail, {},
       R"(CoinGecko markets: row 2: "symbol" is not a text)"},
      {"no_object_left_out", no_object, UnreadRow::leave_out, {"a"}, ""},
      {"no_object_fails", no_object, UnreadRow::fail, {}, "CoinGecko markets: row 2: not an object"},
      {"an_empty_list_is_no_rows", "[]", UnreadRow::fail, {}, ""},
      {"no_list_fails_either_way", R"({"error":"coin not found"})", UnreadRow::leave_out, {},
       "CoinGecko markets: the answer is not a list"},
  };
  for (const auto& test : cases) {
    const auto rows = read_market_rows(boost::json::parse(test.answer), test.unread);
    if (!test.error.empty()) {
      // The assertion leaves the test when rows were read after all, because error() may not be
      // asked of a result that holds a value.
      ASSERT_FALSE(rows) << test.name;
      EXPECT_EQ(rows.error(), test.error) << test.name;
      continue;
    }
    ASSERT_TRUE(rows) << test.name << ": " << rows.error();
    std::vector<std::string_view> ids;
    for (const auto& row : *rows) {
      // These are views, so they have to be compared while `rows` is still alive.
      ids.push_back(row.id);
    }
    EXPECT_EQ(ids, test.ids) << test.name;
  }
}

// Only the optional members are spoilt here, and the row still reads: a name of another type
// becomes empty text, a number of another type becomes absent. 1e400 lies past the largest double,
// about 1.8e308, and must come out absent and not as infinity. The price 2 is an integer in the
// JSON and counts as a number.
TEST(CoinGeckoMarketRows, NumbersOfAnotherTypeOrPastTheFloatRangeAreAbsent) {
  const auto row = read_market_row(boost::json::parse(R"({"id":"a","symbol":"a","name":5,"current_price":2,)"
                                                      R"("market_cap":"5","total_volume":1e400,"max_supply":null})"));
  ASSERT_TRUE(row) << row.error();
  EXPECT_EQ(row->name, "");
  EXPECT_EQ(row->current_price, 2);
  EXPECT_EQ(row->market_cap, std::nullopt);
  EXPECT_EQ(row->total_volume, std::nullopt);
  EXPECT_EQ(row->max_supply, std::nullopt);
}

}  // namespace
}  // namespace kestrune::services::coingecko
