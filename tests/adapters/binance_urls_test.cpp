/*
 * Checks the reading of Binance's aggregate trade lists, first with a stored answer compared value
 * by value, then with small answers that are damaged in one way each. The rule passed to the
 * reader decides whether a row of the wrong shape is skipped or fails the list.
 */
#include "adapters/binance/binance_urls.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "adapters/binance_answer_file.hpp"

namespace kestrune::adapters::binance_urls_test {
namespace {

TEST(BinanceAggTrades, RowsOfTheDocumentedAnswer) {
  const auto trades = read_binance_agg_trades(binance_answer_file("binance_agg_trades.json"));
  // The error text is printed on failure, and stopping here keeps the dereference below from
  // touching an empty result.
  ASSERT_TRUE(trades) << row_error_text(trades.error());
  const std::vector<BinanceAggTrade> want{
      {.id = 26129, .time = 1498793709153, .price = 0.01633102, .qty = 4.70443515, .buyer_maker = true},
      {.id = 26130, .time = 1498793709160, .price = 0.016332, .qty = 1, .buyer_maker = false},
  };
  EXPECT_EQ(*trades, want);
}

// A trade's members are the feature's to require: one that is missing or of a wrong type is none.
TEST(BinanceAggTrades, MembersThatDoNotReadAreNoneAndRowsOfAnotherShapeFailOrAreLeftOut) {
  struct Case {
    const char* name;
    const char* answer;
    RowRule rule;
    std::string want;  // the error, or each row's members that read, as "a T p q m" letters
  };
  // Row numbers in errors count from 0, so "row 1" is the second row. An empty rule skips rows
  // that are no objects.
  const Case cases[] = {
      {"every member", R"([{"a":1,"T":2,"p":"3","q":4,"m":false}])", {}, "aTpqm"},
      {"missing members", R"([{"p":"3"}])", {}, "p"},
      {"members of a wrong type", R"([{"a":"1","T":2.5,"p":true,"q":null,"m":"true"}])", {}, ""},
      {"only text prices where the feature says so", R"([{"p":3,"q":"4"}])", {.numbers = decimal_text_numbers},
       "q"},
      {"a row that is no object", R"([{"a":1},[1,2]])", fail, "row 1 has the wrong shape"},
      {"left out", R"([7,{"a":1}])", {}, "a"},
      {"an empty page", "[]", fail, "the list is empty"},
      {"an error document", R"({"code":-1121,"msg":"Invalid symbol."})", fail, "the answer is no list"},
  };
  // Tests whether each member is present, not its value: "m":false still adds the letter m.
  const auto members = [](const BinanceAggTrade& trade) {
    std::string read;
    if (trade.id) read += 'a';
    if (trade.time) read += 'T';
    if (trade.price) read += 'p';
    if (trade.qty) read += 'q';
    if (trade.buyer_maker) read += 'm';
    return read;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rows_or_error_text(read_binance_agg_trades(boost::json::parse(c.answer), c.rule), members), c.want);
  }
}

}  // namespace
}  // namespace kestrune::adapters::binance_urls_test
