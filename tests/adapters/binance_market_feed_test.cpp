/*
 * Exercises the parsers that turn Binance's REST answers and stream frames into market rows, and
 * the URLs they belong to. The ticker, funding and frame parsers are lenient: an entry without a
 * usable symbol is skipped, but an unreadable number becomes 0 and the entry stays. The open
 * interest and ratio readings instead return no value when their input does not suffice. The flush
 * kline parser is the strictest about its time and close, since a kline lacking either is dropped.
 */
#include "adapters/binance/binance_market_feed.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

namespace kestrune::adapters::binance_market_feed_test {
namespace {

// A fixed present time lets the clamping be checked to the millisecond.
constexpr std::int64_t now = 1'700'000'000'000;

TEST(BinanceMarketFeed, RestTickersReadLenientlyWithTimesClampedToNow) {
  // Four of the eight entries survive. Those without a symbol, with a number as symbol, or that
  // are no objects are dropped, whereas "abc" as price leaves a row with price 0. The second close
  // time lies 1 ms after now and is pulled back to it; a close time of 0 or none at all also
  // becomes now.
  const auto rows = binance_ticker_rows(boost::json::parse(R"([
    {"symbol":"AUSDT","lastPrice":"1.5","priceChangePercent":"-2.1","quoteVolume":"1000","closeTime":1699999999000},
    {"symbol":"BUSDT","lastPrice":2,"priceChangePercent":3,"quoteVolume":4,"closeTime":1700000000001},
    {"symbol":"CUSDT","lastPrice":"abc","closeTime":0},
    {"symbol":"DUSDT","lastPrice":"0"},
    {"lastPrice":"5"}, {"symbol":7,"lastPrice":"5"}, 3, null
  ])"), now);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].symbol, "AUSDT");
  EXPECT_EQ(rows[0].price, 1.5);
  EXPECT_EQ(rows[0].change_pct, -2.1);
  EXPECT_EQ(rows[0].volume_usd, 1000);
  EXPECT_EQ(rows[0].ts, 1699999999000);
  EXPECT_EQ(rows[1].price, 2);
  EXPECT_EQ(rows[1].ts, now) << "a close time in the future";
  EXPECT_EQ(rows[2].price, 0) << "unparsable";
  EXPECT_EQ(rows[2].ts, now) << "a close time of 0";
  EXPECT_EQ(rows[3].ts, now) << "no close time";
  EXPECT_TRUE(binance_ticker_rows(boost::json::parse(R"({"code":-1})"), now).empty());

  // The next funding time is not clamped: 1700003600000 lies one hour after now and must come
  // through unchanged, also when it is sent as text. The row's own time falls back to now when it
  // is absent.
  const auto funding = binance_funding_rows(boost::json::parse(R"([
    {"symbol":"AUSDT","lastFundingRate":"0.0001","nextFundingTime":1700003600000,"time":1699999990000},
    {"symbol":"BUSDT","lastFundingRate":"x","nextFundingTime":"1700003600000"}])"), now);
  ASSERT_EQ(funding.size(), 2u);
  EXPECT_EQ(funding[0].funding, 0.0001);
  EXPECT_EQ(funding[0].ts, 1699999990000);
  EXPECT_EQ(funding[1].funding, 0);
  EXPECT_EQ(funding[1].next_funding, 1700003600000);
  EXPECT_EQ(funding[1].ts, now);
}

TEST(BinanceMarketFeed, StreamFramesNeedADataArrayAndSkipWhatTheyCannotUse) {
  // A text that is no JSON, a root that is no object, and a "data" member that is missing or no
  // array all give no frame at all. That differs from a frame whose lists happen to be empty.
  for (const auto* text : {"not json", R"({"stream":"x"})", R"({"data":{"e":"24hrTicker"}})", "[1]", R"("data")"}) {
    EXPECT_FALSE(binance_market_frame(text).has_value()) << text;
  }
  // One data array mixes both kinds of event, and "e" decides which list an entry goes to. Of the
  // four tickers the empty and the missing symbol are dropped, while the null price stays as 0, so
  // two tickers and one funding row remain. The kline event and the bare 5 are passed over without
  // losing the frame.
  const auto rows = binance_market_frame(R"({"stream":"!ticker@arr","data":[
    {"e":"24hrTicker","s":"AUSDT","c":"1.5","P":"2","q":"300"},
    {"e":"markPriceUpdate","s":"AUSDT","r":"0.0003","T":1700003600000},
    {"e":"24hrTicker","s":"","c":"1"}, {"e":"24hrTicker","c":"1"},
    {"e":"kline","s":"AUSDT"}, {"e":"24hrTicker","s":"BUSDT","c":null}, 5]})");
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->tickers.size(), 2u);
  EXPECT_EQ(rows->tickers[0].symbol, "AUSDT");
  EXPECT_EQ(rows->tickers[0].price, 1.5);
  EXPECT_EQ(rows->tickers[0].change_pct, 2);
  EXPECT_EQ(rows->tickers[0].volume_usd, 300);
  EXPECT_EQ(rows->tickers[1].price, 0);
  ASSERT_EQ(rows->fundings.size(), 1u);
  EXPECT_EQ(rows->fundings[0].funding, 0.0003);
  EXPECT_EQ(rows->fundings[0].next_funding, 1700003600000);
}

TEST(BinanceMarketFeed, SymbolSetsAndSweepReadings) {
  // The contract type selects the symbols, so the plain perpetual is left out, and an entry that
  // is no object does no harm.
  EXPECT_EQ(binance_tradfi_symbols(boost::json::parse(R"({"symbols":[
    {"symbol":"TSLAUSDT","contractType":"TRADIFI_PERPETUAL","baseAsset":"TSLA"},
    {"symbol":"BTCUSDT","contractType":"PERPETUAL","baseAsset":"BTC"}, 7]})")),
            std::vector<std::string>{"TSLAUSDT"});
  EXPECT_TRUE(binance_tradfi_symbols(boost::json::parse(R"({"serverTime":1})")).empty());

  // The interval counts only as a JSON number here: "4" as text is skipped, as is the entry
  // without a symbol. This is stricter than the ticker prices, which read in both forms.
  EXPECT_EQ(binance_funding_hours(boost::json::parse(R"([{"symbol":"AUSDT","fundingIntervalHours":4},
    {"symbol":"BUSDT","fundingIntervalHours":"4"},{"fundingIntervalHours":1}])")),
            (std::vector<std::pair<std::string, double>>{{"AUSDT", 4.0}}));

  struct OiCase {
    const char* answer;
    std::optional<double> change;
  };
  // The change compares the last two points in list order. From 100 to 110 it is (110 / 100 - 1) *
  // 100, which in doubles gives 10.000000000000009, and from 100 to 50 it is -50 although an
  // earlier point exists. There is no reading with fewer than two points, or when the earlier
  // value is missing, unreadable or 0, as 0 cannot be divided by.
  const OiCase oi_cases[] = {
      {R"([{"timestamp":1,"sumOpenInterestValue":"100"},{"timestamp":"2","sumOpenInterestValue":"110"}])", 10.000000000000009},
      {R"([{"timestamp":1,"sumOpenInterestValue":1},{"timestamp":"2","sumOpenInterestValue":100},{"timestamp":1,"sumOpenInterestValue":"50"}])", -50},
      {R"([{"timestamp":"2","sumOpenInterestValue":"110"}])", std::nullopt},
      {R"([{"timestamp":1,"sumOpenInterestValue":"0"},{"timestamp":"2","sumOpenInterestValue":"110"}])", std::nullopt},
      {R"([{"timestamp":1,"sumOpenInterestValue":"x"},{"timestamp":"2","sumOpenInterestValue":"110"}])", std::nullopt},
      {R"([{"timestamp":1},{"timestamp":1,"sumOpenInterestValue":"110"}])", std::nullopt},
      {R"({"code":-1121})", std::nullopt},
      // A row whose time does not read is no point: the last two points are the first two rows.
      {R"([{"timestamp":1,"sumOpenInterestValue":"100"},{"timestamp":"2","sumOpenInterestValue":"110"},)"
       R"({"timestamp":"later","sumOpenInterestValue":"500"}])", 10.000000000000009},
  };
  for (const auto& item : oi_cases) {
    const auto reading = binance_oi_change(boost::json::parse(item.answer));
    ASSERT_EQ(reading.has_value(), item.change.has_value()) << item.answer;
    if (reading) {
      EXPECT_DOUBLE_EQ(reading->change_pct, *item.change) << item.answer;
    }
  }
  // The newest point is the last in the list, not the one with the latest time: the times run 2
  // then 1, and the value is still 110.
  EXPECT_EQ(binance_oi_change(boost::json::parse(R"([{"timestamp":"2","sumOpenInterestValue":"100"},{"timestamp":1,"sumOpenInterestValue":"110"}])"))->value_usd, 110);

  // The last row supplies the ratio, so 0.5 wins over the earlier 9. The loop below lists answers
  // that must give none, among them a bare JSON number for the ratio and an element that is no
  // object.
  EXPECT_EQ(binance_ls_ratio(boost::json::parse(R"([{"timestamp":"2","longShortRatio":"1.25"}])")), 1.25);
  EXPECT_EQ(binance_ls_ratio(boost::json::parse(R"([{"timestamp":1,"longShortRatio":"9"},{"timestamp":"2","longShortRatio":"0.5"}])")), 0.5);
  for (const auto* text : {R"([{"timestamp":1,"longShortRatio":1.25}])", "[]", R"([{"timestamp":"2","longShortRatio":"x"}])", "{}", "[3]"}) {
    EXPECT_FALSE(binance_ls_ratio(boost::json::parse(text)).has_value()) << text;
  }
  // The URL asks for two rows, exactly what the change needs.
  EXPECT_EQ(binance_oi_change_url("BTCUSDT"),
            "https://fapi.binance.com/futures/data/openInterestHist?symbol=BTCUSDT&period=5m&limit=2");
  // The order of the two stream addresses is fixed by index. Both subscribe to the same two
  // streams and differ only in the path.
  EXPECT_EQ(binance_market_stream_urls()[0], "wss://fstream.binance.com/market/stream?streams=!ticker@arr/!markPrice@arr@1s");
  EXPECT_EQ(binance_market_stream_urls()[1], "wss://fstream.binance.com/stream?streams=!ticker@arr/!markPrice@arr@1s");
}

TEST(BinanceMarketFeed, FlushKlinesKeepOnlyElementsWithATimeAndAClose) {
  struct Case {
    const char* why;
    const char* element;
    std::optional<HistoryKline> want;
  };
  // An element needs at least five items, a whole number within the signed 64-bit range as time,
  // and a close above 0. The expected values are time, high, low and close, so the open at
  // position 1 is not carried over. High and low are less strict and become 0 when unreadable,
  // which is why [1,"1","x",null,"2"] still gives a kline.
  const Case cases[] = {
      {"Binance's texts", R"([1700000000000,"1.0","2.5","0.5","1.5","9",1700000899999,"1",1,"1","1","0"])",
       HistoryKline{1700000000000, 2.5, 0.5, 1.5}},
      {"numbers, five items", "[900000,1,3,1,2]", HistoryKline{900000, 3, 1, 2}},
      {"an unreadable high and low read 0", R"([1,"1","x",null,"2"])", HistoryKline{1, 0, 0, 2}},
      {"four items", R"([1,"1","2","3"])", std::nullopt},
      {"a fractional time", R"([1.5,"1","2","3","4"])", std::nullopt},
      {"a time past the signed range", R"([18446744073709551615,"1","2","3","4"])", std::nullopt},
      {"a time as text", R"(["1","1","2","3","4"])", std::nullopt},
      {"a close of 0", R"([1,"1","2","3",0])", std::nullopt},
      {"a close text of 0", R"([1,"1","2","3","0"])", std::nullopt},
      {"a close that is no number", R"([1,"1","2","3","x"])", std::nullopt},
      {"a negative close", R"([1,"1","2","3","-4"])", std::nullopt},
      {"an object", R"({"t":1})", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_kline(boost::json::parse(c.element)), c.want) << c.why;
  }
  // Bad elements are dropped one by one: [1] is too short, "x" is no array and the last has a
  // close of 0, which leaves the kline at time 60.
  EXPECT_EQ(parse_klines(boost::json::parse(R"([[1],[60,1,2,1,1.5],"x",[120,1,2,1,0]])")),
            (std::vector<HistoryKline>{{60, 2, 1, 1.5}}));
  EXPECT_TRUE(parse_klines(boost::json::parse(R"({"code":-1121})")).empty());
  EXPECT_EQ(binance_flush_klines_url("BTCUSDT"),
            "https://fapi.binance.com/fapi/v1/klines?symbol=BTCUSDT&interval=15m&limit=499");
}

}  // namespace
}  // namespace kestrune::adapters::binance_market_feed_test
