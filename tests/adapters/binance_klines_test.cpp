/*
 * Covers the kline URLs and three readers of the same array-shaped rows. The lenient reader turns
 * what it cannot read into zeros and has no error to report, while the strict kline and close
 * readers return rows or an error and follow a row rule. Both kinds run on one sample answer, so
 * they can be compared on good data, and then on short, mistyped and non-list answers where they
 * part.
 */
#include "adapters/binance/binance_klines.hpp"

#include <fstream>
#include <sstream>

#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "adapters/binance_answer_file.hpp"

namespace kestrune::adapters::binance_klines_test {
namespace {

TEST(BinanceKlines, UrlsCarryTheQueryValuesInBinancesOrder) {
  using enum BinanceKlinePrice;
  struct Case {
    const char* name;
    BinanceKlinesQuery query;
    const char* want;
  };
  // The spot flag changes both host and path, but it has effect for trade klines alone: with mark
  // prices the futures address is used although spot is set. Index prices name their parameter
  // "pair" instead of "symbol". The & and = inside a symbol are escaped to %26 and %3D, so the
  // text stays one value and cannot bring in a limit of its own.
  const Case cases[] = {
      {"a futures range",
       {.symbol = "BTCUSDT", .interval = "1m", .window = {.start_ms = 5, .end_ms = 9, .limit = 1500}},
       "https://fapi.binance.com/fapi/v1/klines?symbol=BTCUSDT&interval=1m&startTime=5&endTime=9&limit=1500"},
      {"the spot market, latest rows",
       {.spot = true, .symbol = "BTCUSDT", .interval = "1d", .window = {.limit = 8}},
       "https://api.binance.com/api/v3/klines?symbol=BTCUSDT&interval=1d&limit=8"},
      {"a start without an end",
       {.symbol = "ARBUSDT", .interval = "4h", .window = {.start_ms = 7, .limit = 200}},
       "https://fapi.binance.com/fapi/v1/klines?symbol=ARBUSDT&interval=4h&startTime=7&limit=200"},
      {"mark prices",
       {.price = mark, .symbol = "ETHUSDT", .interval = "1m", .window = {.start_ms = 1, .end_ms = 2, .limit = 500}},
       "https://fapi.binance.com/fapi/v1/markPriceKlines?symbol=ETHUSDT&interval=1m&startTime=1&endTime=2&limit=500"},
      {"index prices are keyed by pair",
       {.price = index, .symbol = "ETHUSDT", .interval = "1m", .window = {.start_ms = 1, .limit = 500}},
       "https://fapi.binance.com/fapi/v1/indexPriceKlines?pair=ETHUSDT&interval=1m&startTime=1&limit=500"},
      {"a premium page read backwards puts its end after the limit",
       {.price = premium, .symbol = "BTCUSDT", .interval = "5m", .window = {.limit = 1500, .page_end_ms = 42}},
       "https://fapi.binance.com/fapi/v1/premiumIndexKlines?symbol=BTCUSDT&interval=5m&limit=1500&endTime=42"},
      {"only trade klines exist on spot",
       {.spot = true, .price = mark, .symbol = "BTCUSDT", .interval = "1m"},
       "https://fapi.binance.com/fapi/v1/markPriceKlines?symbol=BTCUSDT&interval=1m"},
      {"a symbol cannot add a parameter",
       {.symbol = "A&limit=1", .interval = "1h"},
       "https://fapi.binance.com/fapi/v1/klines?symbol=A%26limit%3D1&interval=1h"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(binance_klines_url(c.query), c.want) << c.name;
  }
}

// Reads the sample afresh on each call. If the file cannot be opened the text stays empty and the
// parse throws, so a missing sample stops the test instead of passing as an empty list.
boost::json::value example_answer() {
  std::ifstream file(fmt::format("{}/adapters/binance_klines.json", KESTRUNE_TEST_DATA));
  std::stringstream text;
  text << file.rdbuf();
  return boost::json::parse(text.str());
}

TEST(BinanceKlines, LenientRowsReadEveryRowWithZerosForWhatDoesNotRead) {
  struct Case {
    const char* name;
    boost::json::value answer;
    std::vector<BinanceKline> want;
  };
  // Members are found by position, and positions 6 and 8, the close time and the trade count, have
  // no field here. In the row of wrong types only position 5 holds a readable number other than
  // zero, the text "1", so volume is 1 and the rest is 0. A row that is no array still yields a
  // zero row, which keeps the row count equal to the list's length, while an answer that is no
  // list yields no rows.
  const Case cases[] = {
      // Open time, open, high, low, close, volume, quote volume, taker buy base and quote volumes.
      {"Binance's documented answer",
       example_answer(),
       {{1499040000000, 0.0163479, 0.8, 0.015758, 0.015771, 148976.11427815, 2434.19055334, 1756.87402397, 28.46694368},
        {1499644800000, 0.015771, 0.016, 0.015, 0.0159, 1000.5, 15.9, 400.25, 6.4}}},
      {"a row cut short misses its later members", boost::json::parse(R"([[7,"1","2","0.5","1.5"]])"),
       {{.open_time = 7, .open = 1, .high = 2, .low = 0.5, .close = 1.5}}},
      {"members of a wrong type", boost::json::parse(R"([[null,"x",true,{},[],"1",0,"y",0,null,false]])"),
       {{.volume = 1}}},
      {"a row that is no array", boost::json::parse(R"([{"open":"1"}])"), {BinanceKline{}}},
      {"an empty list", boost::json::parse("[]"), {}},
      {"an error document", boost::json::parse(R"({"code":-1121,"msg":"Invalid symbol."})"), {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(binance_lenient_klines(c.answer), c.want) << c.name;
  }
}

TEST(BinanceKlines, StrictRowsOfTheDocumentedAnswer) {
  const auto klines = read_binance_klines(example_answer());
  ASSERT_TRUE(klines) << row_error_text(klines.error());
  ASSERT_EQ(klines->size(), 2u);
  // On a well-formed row the strict reader must agree with the lenient one in each field, so the
  // two cannot drift apart in which position they read.
  EXPECT_EQ(klines->front(), binance_lenient_klines(example_answer()).front());
  // The closes are read under a number rule other than the default, and the sample's closes must
  // still read under it.
  const auto closes = read_binance_kline_closes(example_answer(), {.numbers = decimal_text_numbers});
  ASSERT_TRUE(closes) << row_error_text(closes.error());
  const std::vector<BinanceKlineClose> want{{1499040000000, 0.015771}, {1499644800000, 0.0159}};
  EXPECT_EQ(*closes, want);
}

TEST(BinanceKlines, StrictRowsThatDoNotReadFailOrAreLeftOutAsTheFeatureSays) {
  struct Case {
    const char* name;
    const char* answer;
    RowRule rule;
    bool closes;  // the close reader, else the kline reader
    std::string want;  // the error, or the open times of the rows read
  };
  // The strict kline reader needs the open time, the four prices and the volume at position 5, so
  // a row of five members fails on "volume". Later members may be absent or unreadable: in the
  // last case "y" at position 7 does not drop the row, whereas the open "x" drops the first one,
  // leaving open time 2. The open time must be a JSON number, and "1" as text is refused.
  const Case cases[] = {
      {"a row without its volume", R"([[1,"1","2","0.5","1.5","9"],[2,"1","2","0.5","1.5"]])", fail, false,
       R"(row 1: "volume" is missing)"},
      {"an open time sent as text", R"([["1","1","2","0.5","1.5","9"]])", fail, false,
       R"(row 0: "open time" has the wrong type)"},
      {"a close sent as a number where only text reads", "[[1,0,0,0,1.5]]", text_only, true,
       R"(row 0: "close" has the wrong type)"},
      {"a close missing", "[[1]]", fail, true, R"(row 0: "close" is missing)"},
      {"a row that is no array", R"([{"t":1}])", fail, false, "row 0 has the wrong shape"},
      {"an empty list", "[]", fail, false, "the list is empty"},
      {"an error document", R"({"code":-1121,"msg":"Invalid symbol."})", fail, true, "the answer is no list"},
      {"left out, the rest kept, short volumes as 0", R"([[1,"x",2,3,4,5],[2,1,2,0.5,1.5,9,0,"y"]])", {}, false, "2"},
  };
  // The lambda is generic because the kline rows and the close rows are different types that share
  // the open_time member.
  const auto open_time = [](const auto& row) { return std::to_string(row.open_time); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = boost::json::parse(c.answer);
    // The readers return different types, so each result is turned into text inside its own
    // branch, which lets both branches of the conditional have one type.
    EXPECT_EQ(c.closes ? rows_or_error_text(read_binance_kline_closes(answer, c.rule), open_time)
                       : rows_or_error_text(read_binance_klines(answer, c.rule), open_time),
              c.want);
  }
}

}  // namespace
}  // namespace kestrune::adapters::binance_klines_test
