/*
 * Holds two ways of reading an answer to the same result: the answer readers, which take the
 * body's text directly, and the value road, which decodes the whole body and then reads the rows.
 * Each body goes through every reader, even those for other kinds of answer, and the two results
 * are compared whole. A result is an error, no list, or a list of rows, and all three have to
 * agree. The pages mix good rows with odd ones, and a second test cuts the bodies at every length.
 */
#include "analyzer/answer_rows.hpp"

#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "limits/limiter.hpp"

namespace kestrune::analyzer {
namespace {

// What the value road gives for a body: the guarded fetch's decoding, then the value readers over its rows.
template <class Row, class Collect>
AnswerRows<Row> through_value(std::string_view body, Collect collect) {
  // A decoding error is passed on word for word, so the comparison covers the message as well.
  auto value = limits::decode_json_body(body);
  if (!value) return std::unexpected(value.error());
  // Valid JSON that is not a list, such as an error object, gives an empty optional; "[]" gives a
  // list with no rows. The answer readers have to keep the two apart.
  if (!value->is_array()) return std::optional<std::vector<Row>>();
  return std::optional(collect(value->get_array()));
}

std::vector<AggTradeRow> agg_trades(const boost::json::array& rows) {
  std::vector<AggTradeRow> out;
  // Unlike the collectors, this drops nothing: an element that is no object still gives a row.
  // That makes the number of trade rows equal to the number of elements.
  for (const auto& row : rows) out.push_back(read_agg_trade(row));
  return out;
}

// Every answer reader against its value reader on one body; the count of rows each read.
std::size_t expect_same_rows(std::string_view body) {
  const auto klines = read_kline_answer(body);
  EXPECT_EQ(klines, through_value<Kline>(body, collect_klines));
  // The kind chooses which members are read, so one body can give rows for one kind and none for
  // another.
  for (const std::string_view kind : {"oi", "glsr", "ttar", "ttpr", "taker"}) {
    EXPECT_EQ(read_futures_data_answer(kind, body), through_value<FuturesDataPoint>(body, [kind](const auto& rows) {
                return collect_futures_data(kind, rows);
              })) << kind;
  }
  EXPECT_EQ(read_funding_answer(body), through_value<PricePoint>(body, collect_funding_rates));
  EXPECT_EQ(read_price_kline_answer(body), through_value<PricePoint>(body, collect_price_points));
  const auto trades = read_agg_trade_answer(body);
  EXPECT_EQ(trades, through_value<AggTradeRow>(body, agg_trades));
  // Error, no list and an empty list all count as 0.
  return trades && *trades ? (*trades)->size() : 0;
}

// The brackets count as levels of depth: nested(2, "1") is [[1]].
std::string nested(std::size_t depth, std::string_view inside) {
  return std::string(depth, '[') + std::string(inside) + std::string(depth, ']');
}

// A text past the parser's own buffer, with escapes, so it reaches the reader in parts.
std::string long_escaped_decimal() {
  // Decodes to 1.000…05 with 3000 zeros from about 18,000 characters. The nearest double is
  // exactly 1, which a later test expects as the price.
  std::string text = "\"\\u0031.";
  for (int i = 0; i < 3000; ++i) text += "\\u0030";
  return text + "5\"";
}

// Four of the ten rows are candles: the first three and the ninth. The others have five elements,
// a time that is text, a float or too large, an object as a price, or "NaN". The ninth has
// unreadable values only in the optional places, so it stays.
const std::string kline_page =
    R"([[1700000000000,"1.5","2.5","0.5","2.0","100","x","150.25",7,"40","60.5"],)"
    R"([1700000060000,1.5,2,1e-3,18446744073709551615,-0.0,null,3,[],4,5,{"x":[1]},"more"],)"
    R"([1700000120000,"1","1","1","1","1"],[1700000180000,"1","1","1","1"],)"
    R"(["1700000240000","1","1","1","1","1"],[1.7e12,"1","1","1","1","1"],)"
    R"([18446744073709551615,"1","1","1","1","1"],[-5,"1","1",{"a":1},"1","1"],)"
    R"([5,"1","1","1","1","1",0,[[["deep"]]],0,"bad","1e400"],[6,"NaN","1","1","1","1"]])";
// Includes repeated keys whose last value differs in type: the fourth row's buySellRatio is "1"
// and then [1], so a reader that kept the first would find a point where the value road has none.
const std::string series_page =
    R"([{"timestamp":1700000000000,"sumOpenInterest":"12.5","sumOpenInterestValue":"1000",)"
    R"("longShortRatio":"1.1","buySellRatio":0.9},{"timestamp":"1700000300000","longShortRatio":2,)"
    R"("sumOpenInterestValue":3,"buySellRatio":"1"},{"timestamp":"+5","longShortRatio":"1"},)"
    R"({"timestamp":5,"timestamp":"6","longShortRatio":"1","longShortRatio":"2","buySellRatio":"1",)"
    R"("buySellRatio":[1],"sumOpenInterestValue":"1","sumOpenInterest":"x"},{"timestamp":7},)"
    R"({"longShortRatio":"1"},[5,"1"],"x",null,{"timestamp":{"t":5},"longShortRatio":"1"}])";
const std::string funding_page =
    R"([{"symbol":"BTCUSDT","fundingTime":1700000000000,"fundingRate":"0.00010000","markPrice":"1"},)"
    R"({"fundingTime":1700028800000,"fundingRate":0.0001},{"fundingTime":"1700057600000","fundingRate":"1"},)"
    R"({"fundingTime":1,"fundingRate":"1","fundingRate":"2"},{"fundingTime":2,"fundingTime":2.5,"fundingRate":"1"},)"
    R"({"fundingRate":"1"},[1700000000000,"1"],{"fundingTime":3,"fundingRate":"\u0031.25"}])";
// The object with keys "0" and "4" must not pass for a list, and the nested lists in the last row
// must not shift the count of its elements.
const std::string mark_page =
    R"([[1700000000000,"1","2","0.5","1.75","0",1700000059999],[1700000060000,"1","2","0.5",1.75],)"
    R"([1700000120000,"1","2","0.5"],[1700000180000,"1","2","0.5","2.5"],{"0":1,"4":"2"},)"
    R"([1700000240000,[],[],[],"3"]])";
const std::string trade_page =
    R"([{"a":26129,"p":"0.01633102","q":"4.70443515","f":27781,"l":27781,"T":1498793709153,"m":true,"M":true},)"
    R"({"a":26130,"p":0.5,"q":"1","T":1498793709154,"m":"true"},{"a":"26131","p":"1","q":"1","T":"1"},)"
    R"({"a":18446744073709551615,"p":"1","q":"1","T":-1,"m":false},{"T":5,"T":6,"m":true,"m":1,"a":7,"a":"x"},)"
    R"({"\u0054":8,"\u0070":"2.5","q":"1e-8","m":true,"a":9},{"p":"NaN","q":"inf","T":1.5},[1,2],null,17,)"
    R"({"a":10,"T":11,"p":"1.5","q":{"nested":[{"T":1}]}}])";

struct BodyCase {
  std::string name;
  std::string body;
  std::size_t trade_rows;  // elements of the list, so a case cannot pass by reading nothing
};

// Another test takes the case at index 5, the text in parts, so new cases belong after it. The
// depth cases sit on both sides of the limit: 1 + 31 = 32 levels are read, and 1 + 32 = 33 are
// refused, with an object counting as a level too.
std::vector<BodyCase> body_cases() {
  return {
      {"klines", kline_page, 10},
      {"futures_data", series_page, 10},
      {"funding", funding_page, 8},
      {"mark_klines", mark_page, 6},
      {"agg_trades", trade_page, 11},
      {"texts_in_parts", R"([{"T":1,"p":)" + long_escaped_decimal() + R"(,"q":"1","\u0061":2},{"a":3}])", 2},
      {"empty_list", "[]", 0},
      {"spaced", " \n[ [1700000000000 ,\"1\",\"1\",\"1\",\"1\",\"1\"] ]\t", 1},
      {"error_object", R"({"code":-1121,"msg":"Invalid symbol."})", 0},
      {"scalar_answer", "17", 0},
      {"text_answer", R"("[1,2]")", 0},
      {"deepest_allowed", "[" + nested(31, "") + "]", 1},
      {"too_deep", "[" + nested(32, "") + "]", 0},
      {"too_deep_in_object", R"([{"a":)" + nested(31, "") + "}]", 0},
      {"trailing_data", "[] []", 0},
      {"trailing_comma", "[1,]", 0},
      {"comment", "[1] // no", 0},
      {"bad_utf8", "[{\"p\":\"\xc3\x28\"}]", 0},
      {"bad_escape", R"([{"p":"\x"}])", 0},
      {"empty_body", "", 0},
      {"unclosed_text", R"([{"p":"1)", 0},
  };
}

TEST(AnswerRows, ReadTheRowsTheValueReadersRead) {
  for (const auto& c : body_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(expect_same_rows(c.body), c.trade_rows);
  }
}

// Every cut of a page: the parser's error for the cut, the same whichever road reads it, or rows when the cut ends
// on a whole value.
TEST(AnswerRows, ReadEveryCutOfAPageTheSame) {
  for (const auto& c : body_cases()) {
    if (c.body.size() > 2000) continue;  // the long text's cuts add only time
    // Starts from the empty text and stops one short of the whole body, which the test above
    // covers. Only agreement is checked, since the row count changes with the cut.
    for (std::size_t size = 0; size < c.body.size(); ++size) {
      SCOPED_TRACE(c.name + " cut at " + std::to_string(size));
      expect_same_rows(std::string_view(c.body).substr(0, size));
    }
  }
}

TEST(AnswerRows, AMalformedBodyFailsWithTheFetchsDecodingError) {
  EXPECT_EQ(read_kline_answer("[1"), std::unexpected(std::string("error decoding response body: incomplete JSON")));
  EXPECT_EQ(read_agg_trade_answer("[] x"), std::unexpected(std::string("error decoding response body: extra data")));
  EXPECT_EQ(read_price_kline_answer("[" + nested(32, "") + "]"),
            std::unexpected(std::string("error decoding response body: too deep")));
}

TEST(AnswerRows, ReadARowsMembersAsTheyAreMet) {
  const auto klines = read_kline_answer(kline_page);
  ASSERT_TRUE(klines && *klines);
  ASSERT_EQ((*klines)->size(), 4u);
  // The list elements at index 6 and 8 are passed over: 150.25 comes from index 7, 40 from 9 and
  // 60.5 from 10.
  EXPECT_EQ((*klines)->front(), (Kline{.open_time = 1'700'000'000'000, .open = 1.5, .high = 2.5, .low = 0.5,
                                       .close = 2, .volume = 100, .quote_volume = 150.25, .taker_buy_base = 40,
                                       .taker_buy_quote = 60.5}));
  const auto trades = read_agg_trade_answer(trade_page);
  ASSERT_TRUE(trades && *trades);
  // T is 5 and then 6, so the time is 6. The good m and a are each followed by one of the wrong
  // type, which puts them back to false and to no id.
  EXPECT_EQ((*trades)->at(4), (AggTradeRow{.trade = {.time = 6, .price = 0, .qty = 0, .buyer_maker = false}}))
      << "the last of a repeated key";
  EXPECT_EQ((*trades)->at(5),
            (AggTradeRow{.trade = {.time = 8, .price = 2.5, .qty = 1e-8, .buyer_maker = true}, .id = 9, .has_id = true}))
      << "escaped keys";
  const auto in_parts = read_agg_trade_answer(body_cases()[5].body);
  ASSERT_TRUE(in_parts && *in_parts);
  EXPECT_EQ((*in_parts)->front(),
            (AggTradeRow{.trade = {.time = 1, .price = 1, .qty = 1, .buyer_maker = false}, .id = 2, .has_id = true}));
}

}  // namespace
}  // namespace kestrune::analyzer
