/*
 * Turns Binance kline rows, given as JSON arrays, into candles and compares the result, or the
 * text of the fault, with what is expected. Many cases start from one good row with a few elements
 * swapped, so the outcome hangs on the swapped elements. The page reader is built on the same
 * faults: one bad row's text replaces all the candles of the page. The time sorts are tested apart
 * from the rows, with candles and data points that carry the same shuffled times.
 */
#include "bt/binance/kline_rows.hpp"

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

namespace kestrune::bt {
namespace kline_rows_test {

// Element by element: open time, open, high, low, close, volume, close time, quote volume, trades, taker base,
// taker quote.
constexpr const char* full_row = R"([1700000000000,"100.5","101","99.5","100.25","12.5",1700000059999,"1250.5",40,"6","600.5"])";

// `json` is JSON source rather than a plain value, so a text element needs its own quotes: "40" in
// quotes is a text, 40 bare is a number.
struct Edit {
  std::size_t index;
  std::string json;
};

// The full row with each edited element written as its JSON.
std::string row_with(std::initializer_list<Edit> edits) {
  // The good row is parsed anew on each call, so the edits of one case cannot leak into another.
  auto row = boost::json::parse(full_row).as_array();
  for (const auto& [index, json] : edits) {
    row[index] = boost::json::parse(json);
  }
  return boost::json::serialize(row);
}
std::string row_with(std::size_t index, std::string json) { return row_with({{index, std::move(json)}}); }

// The close time, 1700000059999 in the row, has no counterpart here.
const Candle full_candle{.open_time = 1700000000000, .o = 100.5, .h = 101, .l = 99.5, .c = 100.25, .volume = 12.5,
                         .quote_volume = 1250.5, .taker_buy_base = 6, .taker_buy_quote = 600.5, .trades = 40};

TEST(KlineRows, ReadsARowIntoACandle) {
  struct Case {
    const char* name;
    std::string row;
    Candle want;
  };
  auto twelve = boost::json::parse(full_row).as_array();
  twelve.emplace_back("ignored");
  // Element 6 is the close time; a text there would be a fault if the reader looked at it.
  auto eleven_with_bad_close_time = boost::json::parse(row_with(6, R"("not read")")).as_array();
  Candle negative_time = full_candle;
  negative_time.open_time = -60000;
  // A trade count that is no signed whole number does not refuse the row, unlike an open time of
  // the same kind. It becomes 0 and the other values stay.
  Candle no_trades = full_candle;
  no_trades.trades = 0;
  Candle signed_texts = full_candle;
  signed_texts.o = 7;
  signed_texts.h = -2000;
  const Case cases[] = {
      {"eleven elements", full_row, full_candle},
      {"a twelfth element is ignored", boost::json::serialize(twelve), full_candle},
      {"the close time is not looked at", boost::json::serialize(eleven_with_bad_close_time), full_candle},
      {"a negative open time", row_with(0, "-60000"), negative_time},
      {"trades as text give 0", row_with(8, R"("40")"), no_trades},
      {"trades with a fraction give 0", row_with(8, "40.5"), no_trades},
      {"trades above the signed range give 0", row_with(8, "18446744073709551615"), no_trades},
      {"a plus sign and an exponent", row_with({{1, R"("+7")"}, {2, R"("-2e3")"}}), signed_texts},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const auto read = parse_kline_row(boost::json::parse(test.row));
    ASSERT_TRUE(read.has_value()) << read.error() << " in " << test.row;
    EXPECT_EQ(*read, test.want);
  }
}

TEST(KlineRows, ReadsTheWordsOfInfinityAndNan) {
  for (const char* word : {"inf", "Infinity", "-INF", "nan", "NaN"}) {
    SCOPED_TRACE(word);
    // The quotes are added because JSON has no bare word for infinity or NaN. Element 4 is the
    // closing price.
    const auto read = parse_kline_row(boost::json::parse(row_with(4, std::string("\"") + word + "\"")));
    ASSERT_TRUE(read.has_value()) << read.error();
    // NaN is unequal to itself, so comparing whole candles would fail here even on a right result.
    EXPECT_TRUE(std::isinf(read->c) || std::isnan(read->c));
  }
}

TEST(KlineRows, RefusesARowWithTheFirstFaultsText) {
  struct Case {
    const char* name;
    std::string row;
    const char* error;
  };
  // One element short of the eleven a row needs, with well-formed values otherwise, so the length
  // alone is at fault.
  const std::string ten = R"([1700000000000,"1","1","1","1","1",1,"1",4,"1"])";
  // Boost.JSON parses 1e3 as a double and 9223372036854775808, one above the signed 64-bit
  // maximum, as unsigned. Neither is accepted as an open time, even though 1e3 is a whole number.
  const Case cases[] = {
      {"an object", R"({"t":1})", "kline not an array"},
      {"a text", R"("[1]")", "kline not an array"},
      {"ten elements", ten, "short kline row"},
      {"open time as text", row_with(0, R"("1700000000000")"), "bad open time"},
      {"open time with a fraction", row_with(0, "1.5"), "bad open time"},
      {"open time with an exponent", row_with(0, "1e3"), "bad open time"},
      {"open time above the signed range", row_with(0, "9223372036854775808"), "bad open time"},
      {"a price as a number", row_with(1, "100.5"), "kline field not a string"},
      {"a taker volume as null", row_with(10, "null"), "kline field not a string"},
      {"an empty volume", row_with(5, R"("")"), "cannot parse float from empty string"},
      {"a word for a price", row_with(3, R"("x")"), "invalid float literal"},
      {"nan with a payload", row_with(3, "\"nan(1)\""), "invalid float literal"},
      {"a blank before the number", row_with(7, R"(" 1")"), "invalid float literal"},
      {"two signs", row_with(7, R"("+-1")"), "invalid float literal"},
      {"the open price's fault before the quote volume's", row_with({{1, R"("")"}, {7, "5"}}),
       "cannot parse float from empty string"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const auto read = parse_kline_row(boost::json::parse(test.row));
    ASSERT_FALSE(read.has_value()) << test.row;
    EXPECT_EQ(read.error(), test.error);
  }
}

TEST(KlineRows, APageIsReadWholeOrNotAtAll) {
  struct Case {
    const char* name;
    std::string page;
    std::size_t candles;
    const char* error;
  };
  const std::string good = full_row;
  const Case cases[] = {
      {"empty", "[]", 0, ""},
      {"three good rows", "[" + good + "," + good + "," + good + "]", 3, ""},
      {"a bad third row fails the page", "[" + good + "," + good + "," + row_with(2, "1") + "," + good + "]", 0,
       "kline field not a string"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const auto page = boost::json::parse(test.page).as_array();
    const auto read = collect_binance_klines(page);
    // An empty error text marks a page that must be read; then the candle count is compared.
    if (*test.error == '\0') {
      ASSERT_TRUE(read.has_value()) << read.error();
      EXPECT_EQ(read->size(), test.candles);
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), test.error);
    }
  }
}

TEST(TimeSorts, AscendAndKeepTheOrderOfEqualTimes) {
  std::vector<Candle> candles;
  std::vector<db::FuturesDataRow> points;
  const std::int64_t times[] = {3, 1, 2, 1};
  for (std::size_t n = 0; n < std::size(times); ++n) {
    // The trade count carries the input position, as `v1` does for the points, so two entries with
    // time 1 can be told apart after sorting.
    candles.push_back({.open_time = times[n], .trades = static_cast<std::int64_t>(n)});
    points.push_back({.ts = times[n], .v1 = static_cast<double>(n)});
  }
  sort_candles_by_time(candles);
  sort_points_by_time(points);
  // Pairs of time and input position. Time 1 stood at positions 1 and 3 and must come out in that
  // order, which an unstable sort would not promise.
  const std::vector<std::pair<std::int64_t, std::int64_t>> want{{1, 1}, {1, 3}, {2, 2}, {3, 0}};
  std::vector<std::pair<std::int64_t, std::int64_t>> got_candles;
  std::vector<std::pair<std::int64_t, std::int64_t>> got_points;
  for (std::size_t n = 0; n < candles.size(); ++n) {
    got_candles.emplace_back(candles[n].open_time, candles[n].trades);
    got_points.emplace_back(points[n].ts, static_cast<std::int64_t>(points[n].v1));
  }
  EXPECT_EQ(got_candles, want);
  EXPECT_EQ(got_points, want);
}

}  // namespace kline_rows_test
}  // namespace kestrune::bt
