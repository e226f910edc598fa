#include "bt/bitunix/bitunix_klines.hpp"

#include <limits>
#include <optional>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "bt/bitunix_rig.hpp"

namespace kestrune::bt {
namespace {

// A kline with every member text, and a member Bitunix does not document beside them.
boost::json::object good_kline() {
  return boost::json::parse(R"({"time":"1767225540000","open":"1.5","high":"2.25","low":"1.25","close":"2",)"
                            R"("baseVol":"12.5","quoteVol":"25","type":"LAST_PRICE"})")
      .as_object();
}

const Candle good_candle{.open_time = 1767225540000, .o = 1.5, .h = 2.25, .l = 1.25, .c = 2, .volume = 12.5,
                         .quote_volume = 25};

struct KlineCase {
  std::string name;
  // Members replaced in the good kline; none removes the member.
  std::vector<std::pair<std::string, std::optional<boost::json::value>>> edits;
  std::optional<Candle> want;
  std::string error;
};

Candle with_time(std::int64_t time) {
  Candle candle = good_candle;
  candle.open_time = time;
  return candle;
}

const KlineCase kline_cases[] = {
    {"all_texts", {}, good_candle, ""},
    {"plus_sign_skipped", {{"time", "+1767225540000"}}, good_candle, ""},
    {"negative_time", {{"time", "-5"}}, with_time(-5), ""},
    {"leading_zeros", {{"time", "007"}}, with_time(7), ""},
    {"lowest_time", {{"time", "-9223372036854775808"}}, with_time(std::numeric_limits<std::int64_t>::min()), ""},
    {"time_fraction", {{"time", "1.5"}}, std::nullopt, "bad time"},
    {"time_sign_alone", {{"time", "+"}}, std::nullopt, "bad time"},
    {"time_minus_alone", {{"time", "-"}}, std::nullopt, "bad time"},
    {"time_two_signs", {{"time", "+-5"}}, std::nullopt, "bad time"},
    {"time_empty", {{"time", ""}}, std::nullopt, "bad time"},
    {"time_blank_before", {{"time", " 5"}}, std::nullopt, "bad time"},
    {"time_past_int64", {{"time", "9223372036854775808"}}, std::nullopt, "bad time"},
    // Bitunix's documented form: prices and time as numbers, volumes as texts.
    {"documented_numbers", {{"time", 1767225540000}, {"open", 1.5}, {"high", 2.25}, {"low", 1.25}, {"close", 2}},
     good_candle, ""},
    {"time_number_fraction", {{"time", 1.5}}, std::nullopt, "bad time"},
    {"time_number_past_int64", {{"time", 9223372036854775808ULL}}, std::nullopt, "bad time"},
    {"time_missing", {{"time", std::nullopt}}, std::nullopt, "bad time"},
    // The time is read first: a kline bad in both ways reports its time.
    {"time_before_numbers", {{"time", "x"}, {"baseVol", std::nullopt}}, std::nullopt, "bad time"},
    {"base_volume_missing", {{"baseVol", std::nullopt}}, std::nullopt, "bad number"},
    {"open_as_bool", {{"open", true}}, std::nullopt, "bad number"},
    {"close_not_a_number", {{"close", "x"}}, std::nullopt, "bad number"},
    {"quote_volume_empty", {{"quoteVol", ""}}, std::nullopt, "bad number"},
    {"low_null", {{"low", nullptr}}, std::nullopt, "bad number"},
    {"exponent_and_plus_read", {{"open", "15e-1"}, {"high", "+2.25"}}, good_candle, ""},
};

TEST(ParseBitunixKline, Table) {
  for (const auto& c : kline_cases) {
    SCOPED_TRACE(c.name);
    auto element = good_kline();
    for (const auto& [key, value] : c.edits) {
      if (value) {
        element[key] = *value;
      } else {
        element.erase(key);
      }
    }
    const auto got = parse_bitunix_kline(element);
    if (c.want) {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(*got, *c.want);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

// An element that is no object has no time.
TEST(ParseBitunixKline, ElementsThatAreNoObjects) {
  for (const auto* text : {"[]", R"("1767225540000")", "null", "5"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_bitunix_kline(boost::json::parse(text)).error(), "bad time");
  }
}

// A page is all or nothing: one bad element anywhere in 200 fails it with that element's error.
TEST(CollectBitunixKlines, ABadElementFailsThePage) {
  boost::json::array page;
  for (int index = 0; index < 200; ++index) {
    auto element = good_kline();
    element["time"] = std::to_string(index);
    page.push_back(element);
  }
  const auto whole = collect_bitunix_klines(page);
  ASSERT_TRUE(whole.has_value()) << whole.error();
  ASSERT_EQ(whole->size(), 200u);
  EXPECT_EQ(whole->back(), with_time(199));
  for (const std::size_t bad : {0u, 137u, 199u}) {
    SCOPED_TRACE(bad);
    auto broken = page;
    broken[bad].as_object().erase("baseVol");
    EXPECT_EQ(collect_bitunix_klines(broken).error(), "bad number");
  }
  EXPECT_EQ(collect_bitunix_klines(boost::json::array{})->size(), 0u);
}

// The fake's pages, read as the downloads read them: paged backward by endTime, every minute of the history
// comes once, with Bitunix's volumes and no taker volumes or trades.
TEST(CollectBitunixKlines, PagesOfTheFakeCoverItsHistory) {
  BitunixRig rig;
  std::vector<Candle> candles;
  std::int64_t end_time = bitunix_rig_start_ms - 1;
  for (int page = 0; page < 3; ++page) {
    auto call = rig.get(bitunix_kline_url("ZKJUSDT", "1m", end_time));
    const auto answer = rig.answer_after_hold(call);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    const auto read = collect_bitunix_klines(answer->at("data").as_array());
    ASSERT_TRUE(read.has_value()) << read.error();
    if (read->empty()) {
      break;
    }
    EXPECT_LE(read->size(), static_cast<std::size_t>(bitunix_kline_page));
    candles.insert(candles.end(), read->begin(), read->end());
    end_time = read->back().open_time - 1;
  }
  ASSERT_EQ(candles.size(), 300u);
  for (std::size_t index = 0; index < candles.size(); ++index) {
    const auto& candle = candles[index];
    EXPECT_EQ(candle.open_time, bitunix_rig_start_ms - static_cast<std::int64_t>(index + 1) * minute_ms);
    EXPECT_DOUBLE_EQ(candle.c, fakes::bitunix_fake_close(candle.open_time));
    EXPECT_EQ(candle.volume, 12.5);
    EXPECT_EQ(candle.taker_buy_base + candle.taker_buy_quote, 0);
    EXPECT_EQ(candle.trades, 0);
  }
}

}  // namespace
}  // namespace kestrune::bt
