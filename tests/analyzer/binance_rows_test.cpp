/*
 * Checks the value readers that turn one parsed JSON row into a point or candle, and the
 * collectors that apply them to a whole list. Each table gives a row and what it should become,
 * with nullopt for a row that must be refused. How strict a reader is depends on the kind of
 * answer: a form accepted in one is refused in another. The last test shows that a refused row
 * costs only itself.
 */
#include "analyzer/binance_rows.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

namespace kestrune::analyzer {
namespace {

// Returns the array by value, so it does not depend on the parsed document it came from. Text that
// is no JSON list throws, which fails the test.
boost::json::array rows(std::string_view json) { return boost::json::parse(json).as_array(); }

struct SeriesCase {
  std::string_view name;
  // Chooses which members are read: "oi" takes sumOpenInterestValue and an optional
  // sumOpenInterest, "taker" takes buySellRatio, and the other kinds take longShortRatio.
  std::string_view kind;
  std::string_view row;
  // The second value is filled only for "oi"; nullopt for the whole means that the row is refused.
  std::optional<FuturesDataPoint> want;
};

// A time is an integer or a text made only of digits. So -5 is read as a number but "-5" is
// refused as text, and 1.0 is refused although it is whole. Text ending in …807 is the largest
// 64-bit time and is read; …808 is one too many and is refused, not wrapped round. An unreadable
// main value refuses the row, while an unreadable second value only leaves that value out.
const SeriesCase series_cases[] = {
    {"ratio_text", "glsr", R"({"timestamp":1700000000000,"longShortRatio":"1.25"})",
     FuturesDataPoint{1'700'000'000'000, 1.25, std::nullopt}},
    {"ratio_number", "glsr", R"({"timestamp":1700000000000,"longShortRatio":1.25})",
     FuturesDataPoint{1'700'000'000'000, 1.25, std::nullopt}},
    // Binance has sent the time as a text of digits too.
    {"time_digits", "ttar", R"({"timestamp":"1700000000000","longShortRatio":"2"})",
     FuturesDataPoint{1'700'000'000'000, 2, std::nullopt}},
    {"time_float", "glsr", R"({"timestamp":1.0,"longShortRatio":"1"})", std::nullopt},
    {"time_float_text", "glsr", R"({"timestamp":"1.0","longShortRatio":"1"})", std::nullopt},
    {"time_signed_text", "glsr", R"({"timestamp":"-5","longShortRatio":"1"})", std::nullopt},
    {"time_plus_text", "glsr", R"({"timestamp":"+5","longShortRatio":"1"})", std::nullopt},
    {"time_spaced_text", "glsr", R"({"timestamp":" 5","longShortRatio":"1"})", std::nullopt},
    {"time_empty_text", "glsr", R"({"timestamp":"","longShortRatio":"1"})", std::nullopt},
    {"time_text_beyond_i64", "glsr", R"({"timestamp":"9223372036854775808","longShortRatio":"1"})", std::nullopt},
    {"time_text_i64_max", "glsr", R"({"timestamp":"9223372036854775807","longShortRatio":"1"})",
     FuturesDataPoint{std::numeric_limits<std::int64_t>::max(), 1, std::nullopt}},
    {"time_beyond_i64", "glsr", R"({"timestamp":9223372036854775808,"longShortRatio":"1"})", std::nullopt},
    {"time_negative", "glsr", R"({"timestamp":-5,"longShortRatio":"1"})", FuturesDataPoint{-5, 1, std::nullopt}},
    {"time_missing", "glsr", R"({"longShortRatio":"1"})", std::nullopt},
    {"ratio_junk", "ttpr", R"({"timestamp":5,"longShortRatio":"1.2x"})", std::nullopt},
    {"ratio_nan_text", "ttpr", R"({"timestamp":5,"longShortRatio":"NaN"})", std::nullopt},
    {"ratio_bool", "ttpr", R"({"timestamp":5,"longShortRatio":true})", std::nullopt},
    {"not_an_object", "glsr", "[5,\"1\"]", std::nullopt},
    {"oi_both", "oi", R"({"timestamp":5,"sumOpenInterestValue":"1000.5","sumOpenInterest":"10"})",
     FuturesDataPoint{5, 1000.5, 10.0}},
    {"oi_without_second", "oi", R"({"timestamp":5,"sumOpenInterestValue":"1000.5"})",
     FuturesDataPoint{5, 1000.5, std::nullopt}},
    {"oi_junk_second", "oi", R"({"timestamp":5,"sumOpenInterestValue":"1000.5","sumOpenInterest":"lots"})",
     FuturesDataPoint{5, 1000.5, std::nullopt}},
    {"oi_without_value", "oi", R"({"timestamp":5,"sumOpenInterest":"10"})", std::nullopt},
    // Other kinds never carry a second value.
    {"ratio_ignores_second", "glsr", R"({"timestamp":5,"longShortRatio":"1","sumOpenInterest":"10"})",
     FuturesDataPoint{5, 1, std::nullopt}},
    {"taker", "taker", R"({"timestamp":5,"buySellRatio":"0.9"})", FuturesDataPoint{5, 0.9, std::nullopt}},
    {"taker_without_its_ratio", "taker", R"({"timestamp":5,"longShortRatio":"0.9"})", std::nullopt},
};

TEST(SeriesPoint, ReadsByKind) {
  for (const auto& c : series_cases) {
    SCOPED_TRACE(c.name);
    // The whole optional is compared, so a row that is read when it should be refused fails as
    // well.
    EXPECT_EQ(read_series_point(c.kind, boost::json::parse(c.row)), c.want);
  }
}

struct FundingCase {
  std::string_view name;
  std::string_view row;
  std::optional<PricePoint> want;
};

// Narrower than the series rows: the time has to be a JSON integer and the rate a text. The number
// 0.0001 is refused here, though a ratio sent as a number is read there, and "8" is refused as a
// time, though digits in a text are accepted there. Loosening one reader to match the other would
// break one of these tables.
const FundingCase funding_cases[] = {
    {"text_rate", R"({"symbol":"BTCUSDT","fundingTime":1700000000000,"fundingRate":"0.00010000"})",
     PricePoint{1'700'000'000'000, 0.0001}},
    {"negative_rate", R"({"fundingTime":8,"fundingRate":"-0.0003"})", PricePoint{8, -0.0003}},
    {"number_rate", R"({"fundingTime":8,"fundingRate":0.0001})", std::nullopt},
    {"text_time", R"({"fundingTime":"8","fundingRate":"0.0001"})", std::nullopt},
    {"float_time", R"({"fundingTime":8.0,"fundingRate":"0.0001"})", std::nullopt},
    {"no_rate", R"({"fundingTime":8})", std::nullopt},
    {"array", R"([8,"0.0001"])", std::nullopt},
};

TEST(FundingPoint, NeedsIntegerTimeAndTextRate) {
  for (const auto& c : funding_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_funding_point(boost::json::parse(c.row)), c.want);
  }
}

struct KlineCase {
  std::string_view name;
  std::string_view row;
  // The last three values are quote volume, taker base and taker quote, in that order.
  std::optional<Kline> want;
};

// The first six elements are required: time, open, high, low, close and volume. The extras come
// from index 7, 9 and 10, so in the first row 15 is the quote volume, 4 the taker base and 6 the
// taker quote, while 119999 and 7 are passed over. A bad required value refuses the candle, but a
// missing or bad extra only becomes 0, so null is fatal as the volume and harmless at index 10.
const KlineCase kline_cases[] = {
    {"binance_row", R"([60000,"1.0","2.0","0.5","1.5","10",119999,"15.0",7,"4","6.0","0"])",
     Kline{60000, 1, 2, 0.5, 1.5, 10, 15, 4, 6}},
    {"numbers", R"([60000,1,2,0.5,1.5,10,119999,15,7,4,6])", Kline{60000, 1, 2, 0.5, 1.5, 10, 15, 4, 6}},
    {"six_elements", R"([60000,"1","2","0.5","1.5","10"])", Kline{60000, 1, 2, 0.5, 1.5, 10, 0, 0, 0}},
    {"five_elements", R"([60000,"1","2","0.5","1.5"])", std::nullopt},
    {"float_time", R"([1.7e12,"1","2","0.5","1.5","10"])", std::nullopt},
    {"text_time", R"(["60000","1","2","0.5","1.5","10"])", std::nullopt},
    {"junk_close", R"([60000,"1","2","0.5","x","10"])", std::nullopt},
    {"null_volume", R"([60000,"1","2","0.5","1.5",null])", std::nullopt},
    // Unreadable extras are 0, the candle stays.
    {"junk_taker_volume", R"([60000,"1","2","0.5","1.5","10",0,"15",7,"many",null])",
     Kline{60000, 1, 2, 0.5, 1.5, 10, 15, 0, 0}},
    {"object", R"({"t":60000})", std::nullopt},
};

TEST(KlineRow, ReadsCandlesStrictly) {
  for (const auto& c : kline_cases) {
    SCOPED_TRACE(c.name);
    // Times are in milliseconds and are kept as sent, with no rounding.
    EXPECT_EQ(parse_kline_row(boost::json::parse(c.row)), c.want);
  }
}

// Collectors keep the readable rows in answer order and skip the rest one by one.
TEST(Collectors, SkipUnreadableRowsInPlace) {
  // Only the element "junk" is dropped, and the candle after it is still read.
  EXPECT_EQ(collect_klines(rows(R"([[1,"1","1","1","1","1"],"junk",[3,"1","1","1","1","1"]])")).size(), 2u);
  // The times go 2 and then 1 and stay so: the collector does not sort, and a caller that needs
  // rising times cannot count on it.
  EXPECT_EQ(collect_futures_data("oi", rows(R"([{"timestamp":2,"sumOpenInterestValue":"5"},{},)"
                                            R"({"timestamp":1,"sumOpenInterestValue":"6"}])")),
            (std::vector<FuturesDataPoint>{{2, 5, std::nullopt}, {1, 6, std::nullopt}}));
  // The second rate is the bare number 2, so its row is dropped by the text-only rule.
  EXPECT_EQ(collect_funding_rates(rows(R"([{"fundingTime":9,"fundingRate":"0.1"},{"fundingTime":3,"fundingRate":2}])")),
            (std::vector<PricePoint>{{9, 0.1}}));
  // A mark close sent as a bare number drops its row; a short row too.
  EXPECT_EQ(collect_price_points(rows(R"([[60000,"1","2","0.5","1.25"],[120000,"1","2","0.5",1.5],)"
                                      R"([180000,"1","2","0.5"],[240000,"1","2","0.5","1.5","0"]])")),
            (std::vector<PricePoint>{{60000, 1.25}, {240000, 1.5}}));
}

}  // namespace
}  // namespace kestrune::analyzer
