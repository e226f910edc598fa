// One coin's Binance answers and cached CoinGecko row read into the measured values of a market record.
#include "bt/live/live_answers.hpp"

#include <functional>

#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

namespace kestrune::bt::live_answers_test {
namespace {

using Json = std::optional<boost::json::value>;

Json json(std::string_view text) { return boost::json::parse(text); }

// `rows` hourly klines closing at 100, 101, ...; one row short of five elements when `short_row` says which.
Json klines(int rows, int short_row = -1) {
  // The default `short_row` of -1 equals no row index, so then every row gets its five elements.
  boost::json::array out;
  for (int row = 0; row < rows; ++row) {
    if (row == short_row) {
      out.push_back(boost::json::array{0, "1", "1", "1"});
    } else {
      // The closes repeat 100, 101, 102, so the series holds both rises and falls. The close is
      // the fifth element and is written as text.
      out.push_back(boost::json::array{row, "1", "1", "1", fmt::format("{}", 100 + row % 3)});
    }
  }
  return boost::json::value(std::move(out));
}

// Daily rows with these quote volumes, then today's (left out of the median).
Json daily(std::vector<double> volumes) {
  boost::json::array out;
  // Today's volume is far larger than the others, so a median that let it in would show. The list
  // is taken by value because this row is added to it.
  volumes.push_back(1e12);
  for (const double volume : volumes) {
    // The quote volume sits at index 7, and the elements before it are fillers.
    out.push_back(boost::json::array{0, "1", "1", "1", "1", "1", 0, fmt::format("{}", volume)});
  }
  return boost::json::value(std::move(out));
}

// `answers` fills a fresh set of answers and `check` looks at the values read from it; whatever
// `answers` leaves alone stays absent.
struct Case {
  const char* name;
  std::function<void(LiveAnswers&)> answers;
  std::function<void(const Data&)> check;
};

TEST(LiveDataFromAnswers, EdgeList) {
  const std::vector<Case> cases = {
      {"every answer absent", [](LiveAnswers&) {}, [](const Data& d) { EXPECT_EQ(d, Data{}); }},
      {"spot lastPrice null", [](LiveAnswers& a) { a.spot_ticker = json(R"({"lastPrice":null,"quoteVolume":"5"})"); },
       [](const Data& d) {
         // A null last price drops the whole spot ticker, its readable volume of 5 included. An
         // unreadable text price, tested further down, loses the price but keeps the volume.
         EXPECT_FALSE(d.spot_volume_usd);
         EXPECT_FALSE(d.price);
       }},
      {"futures text price, no change",
       [](LiveAnswers& a) { a.futures_ticker = json(R"({"lastPrice":"2.5","quoteVolume":"9"})"); },
       [](const Data& d) {
         EXPECT_EQ(d.price, 2.5);
         // A missing change counts as 0 once the futures price is used. A change that is present
         // but no number stays open instead, and CoinGecko may fill it, as the next case shows.
         EXPECT_EQ(d.price_change_pct_24h, 0.0);
         EXPECT_EQ(d.futures_volume_usd, 9);
       }},
      {"futures change no number, CoinGecko fills it",
       [](LiveAnswers& a) {
         a.futures_ticker = json(R"({"lastPrice":"2.5","quoteVolume":"9","priceChangePercent":"x"})");
         a.coingecko_market = json(R"({"price_change_percentage_24h":3.5,"current_price":7})");
       },
       [](const Data& d) {
         EXPECT_EQ(d.price_change_pct_24h, 3.5);
         // CoinGecko fills only the gap: its price of 7 does not displace the futures price of
         // 2.5.
         EXPECT_EQ(d.price, 2.5);
       }},
      {"futures without quoteVolume", [](LiveAnswers& a) { a.futures_ticker = json(R"({"lastPrice":"2.5"})"); },
       [](const Data& d) {
         EXPECT_FALSE(d.futures_volume_usd);
         // Without a quote volume the futures ticker gives no price either, although its last
         // price is readable.
         EXPECT_FALSE(d.price);
       }},
      {"spot price unreadable leaves it to futures",
       [](LiveAnswers& a) {
         a.spot_ticker = json(R"({"lastPrice":"abc","priceChangePercent":"1","quoteVolume":" 4 "})");
         a.futures_ticker = json(R"({"lastPrice":"3","quoteVolume":"9","priceChangePercent":"-2"})");
       },
       [](const Data& d) {
         EXPECT_EQ(d.price, 3);
         // The change follows the price's source: futures supplied the price, so its -2 is taken
         // and the readable spot change of 1 is passed over.
         EXPECT_EQ(d.price_change_pct_24h, -2);
         EXPECT_EQ(d.spot_volume_usd, 4);
       }},
      {"4 h funding",
       [](LiveAnswers& a) {
         // The funding times lie 14,400,000 ms apart, which is 4 hours.
         a.funding_rates = json(R"([{"fundingTime":0,"fundingRate":"0.0001"},{"fundingTime":14400000,"fundingRate":"0.0001"}])");
         a.premium_index = json(R"({"markPrice":"1","lastFundingRate":"0.0001"})");
       },
       [](const Data& d) {
         EXPECT_EQ(d.funding_interval_hours, 4);
         // The rate 0.0001 is 0.01 percent per 4 hours. Two such intervals fit into 8 hours,
         // giving 0.02, and a quarter of it is the hourly 0.0025.
         EXPECT_DOUBLE_EQ(*d.funding_rate_8h, 0.02);
         EXPECT_DOUBLE_EQ(*d.funding_rate_1h, 0.0025);
       }},
      {"no funding history",
       [](LiveAnswers& a) { a.premium_index = json(R"({"markPrice":"1","lastFundingRate":"0.0001"})"); },
       [](const Data& d) {
         EXPECT_FALSE(d.funding_interval_hours);
         // With no interval known the rate is taken as one for 8 hours: 0.01 percent stays as it
         // is, and an eighth of it is 0.00125. The interval itself stays unset, so the assumption
         // is not reported as a measurement.
         EXPECT_DOUBLE_EQ(*d.funding_rate_8h, 0.01);
         EXPECT_DOUBLE_EQ(*d.funding_rate_1h, 0.00125);
       }},
      {"a text fundingTime: unscaled history",
       [](LiveAnswers& a) {
         a.funding_rates = json(R"([{"fundingTime":"0","fundingRate":"0.0002"},{"fundingTime":14400000,"fundingRate":"0.0004"}])");
       },
       [](const Data& d) {
         EXPECT_FALSE(d.funding_interval_hours);
         // The average leaves out the latest row: 0.0002 alone gives 0.02 percent, while both rows
         // would give 0.03. The text time leaves the interval unknown, so no scaling to 8 hours is
         // applied.
         EXPECT_DOUBLE_EQ(*d.funding_avg_7d_pct, 0.02);
       }},
      {"index 0: no basis",
       [](LiveAnswers& a) { a.premium_index = json(R"({"markPrice":"2","indexPrice":"0"})"); },
       [](const Data& d) {
         EXPECT_EQ(d.index_price, 0);
         // The basis is relative to the index, so an index of 0 would be a division by zero. The
         // index itself is still kept as 0.
         EXPECT_FALSE(d.basis_pct);
       }},
      {"basis", [](LiveAnswers& a) { a.premium_index = json(R"({"markPrice":"101","indexPrice":"100"})"); },
       [](const Data& d) { EXPECT_DOUBLE_EQ(*d.basis_pct, 1); }},
      {"mark 0 with price 2",
       [](LiveAnswers& a) {
         // A mark price of 0 is no usable multiplier, so the spot price steps in: 10 contracts at
         // 2 make 20.
         a.premium_index = json(R"({"markPrice":"0"})");
         a.spot_ticker = json(R"({"lastPrice":"2"})");
         a.open_interest = json(R"({"openInterest":"10"})");
       },
       [](const Data& d) { EXPECT_EQ(d.open_interest_usd, 20); }},
      {"no multiplier",
       [](LiveAnswers& a) {
         a.open_interest = json(R"({"openInterest":"10"})");
         a.coingecko_market = json(R"({"current_price":5})");
       },
       [](const Data& d) {
         EXPECT_EQ(d.open_interest_contracts, 10);
         // CoinGecko's price of 5 becomes the record's price but does not value the open interest,
         // which needs a mark price or an exchange price.
         EXPECT_FALSE(d.open_interest_usd);
         EXPECT_EQ(d.price, 5);
       }},
      {"5-minute ratios from the last row",
       [](LiveAnswers& a) {
         a.global_ratio_5m = json(R"([{"longShortRatio":"1"},{"longShortRatio":"1.5"}])");
         a.top_account_ratio_5m = json(R"([{"longShortRatio":"2"}])");
         a.top_position_ratio_5m = json("[]");
         // The ratio is a bare number here and a text in the other lists; both forms are read.
         a.taker_ratio_5m = json(R"([{"buySellRatio":0.9}])");
       },
       [](const Data& d) {
         EXPECT_EQ(d.global_long_short_ratio, 1.5);
         EXPECT_EQ(d.top_trader_account_ratio, 2);
         EXPECT_FALSE(d.top_trader_position_ratio);
         EXPECT_EQ(d.taker_buy_sell_ratio, 0.9);
       }},
      {"open-interest change",
       [](LiveAnswers& a) {
         // The change runs from the first value to the last, 100 to 150, which is 50 percent. The
         // row between them has no value and does not spoil it.
         a.oi_history_1h = json(R"([{"sumOpenInterestValue":"100"},{"x":1},{"sumOpenInterestValue":"150"}])");
       },
       [](const Data& d) { EXPECT_EQ(d.oi_change_pct_24h, 50); }},
      {"open-interest history of one row or from 0",
       [](LiveAnswers& a) { a.oi_history_1h = json(R"([{"sumOpenInterestValue":"0"},{"sumOpenInterestValue":"5"}])"); },
       [](const Data& d) { EXPECT_FALSE(d.oi_change_pct_24h); }},
      {"a funding row without a rate",
       [](LiveAnswers& a) {
         a.funding_rates = json(R"([{"fundingTime":0,"fundingRate":"0.0001"},{"fundingTime":28800000}])");
       },
       [](const Data& d) {
         // One missing rate takes away both the average and the flip, but the interval needs only
         // the times: 28,800,000 ms are 8 hours.
         EXPECT_FALSE(d.funding_avg_7d_pct);
         EXPECT_FALSE(d.funding_flip);
         EXPECT_EQ(d.funding_interval_hours, 8);
       }},
      {"latest 0.005 over -0.02: no flip",
       [](LiveAnswers& a) {
         a.funding_rates = json(R"([{"fundingRate":"-0.0002"},{"fundingRate":"-0.0002"},{"fundingRate":"0.00005"}])");
       },
       [](const Data& d) {
         // The latest 0.005 is kept out of the average; with it the mean would be about -0.0117.
         // The sign has changed, yet 0.005 percent is too small to count as a flip, while the 0.01
         // of the next case is enough.
         EXPECT_DOUBLE_EQ(*d.funding_avg_7d_pct, -0.02);
         EXPECT_FALSE(d.funding_flip);
       }},
      {"flip to positive",
       [](LiveAnswers& a) { a.funding_rates = json(R"([{"fundingRate":"-0.0002"},{"fundingRate":"0.0001"}])"); },
       [](const Data& d) { EXPECT_EQ(d.funding_flip, "to_positive"); }},
      {"flip to negative",
       [](LiveAnswers& a) { a.funding_rates = json(R"([{"fundingRate":"0.0002"},{"fundingRate":"-0.0001"}])"); },
       [](const Data& d) { EXPECT_EQ(d.funding_flip, "to_negative"); }},
      {"flat hourly ratios",
       [](LiveAnswers& a) { a.global_ratio_1h = json(R"([{"longShortRatio":"1.2"},{"longShortRatio":"1.2"}])"); },
       [](const Data& d) {
         // With minimum and maximum equal, the last value is at both ends, and "low" wins.
         EXPECT_EQ(d.ratio_extreme, "low");
         // There is no 5-minute ratio here, so the last hourly one is used.
         EXPECT_EQ(d.global_long_short_ratio, 1.2);
         EXPECT_EQ(d.global_ratio_24h_min, 1.2);
         EXPECT_EQ(d.global_ratio_24h_max, 1.2);
       }},
      {"hourly ratio at its high",
       [](LiveAnswers& a) {
         a.global_ratio_1h = json(R"([{"longShortRatio":"1"},{"longShortRatio":"2"}])");
         a.global_ratio_5m = json(R"([{"longShortRatio":"1.7"}])");
       },
       [](const Data& d) {
         EXPECT_EQ(d.ratio_extreme, "high");
         // The extreme is judged on the hourly list, where 2 is the maximum, while the reported
         // ratio prefers the 5-minute value of 1.7.
         EXPECT_EQ(d.global_long_short_ratio, 1.7);
       }},
      {"15 klines", [](LiveAnswers& a) { a.klines_1h = klines(15); },
       [](const Data& d) {
         EXPECT_FALSE(d.rsi_14);
         EXPECT_FALSE(d.realized_vol_24h_pct);
       }},
      {"16 klines, one short", [](LiveAnswers& a) { a.klines_1h = klines(16, 3); },
       [](const Data& d) {
         EXPECT_FALSE(d.rsi_14);
         EXPECT_FALSE(d.realized_vol_24h_pct);
       }},
      {"16 klines", [](LiveAnswers& a) { a.klines_1h = klines(16); },
       [](const Data& d) {
         EXPECT_TRUE(d.rsi_14);
         EXPECT_TRUE(d.realized_vol_24h_pct);
       }},
      {"daily lists 7 and 5",
       [](LiveAnswers& a) {
         // The volumes are added from the first row on. In order the sums are 6, 7, 11, 22, 33,
         // 44, 55, with 22 in the middle. Pairing the lists from their last rows would give 24
         // instead.
         a.spot_klines_1d = daily({1, 2, 3, 4, 5, 6, 7});
         a.futures_klines_1d = daily({10, 20, 30, 40, 50});
       },
       [](const Data& d) { EXPECT_EQ(d.weekly_volume_median_usd, 22); }},  // 11 22 33 44 55, then 6 and 7 of spot alone
      {"volumes 10, 30, 20, 40", [](LiveAnswers& a) { a.spot_klines_1d = daily({10, 30, 20, 40}); },
       [](const Data& d) { EXPECT_EQ(d.weekly_volume_median_usd, 25); }},
      {"daily klines of one row each",
       [](LiveAnswers& a) {
         // An empty list still gets today's row, which is left out, so no volume remains to take a
         // median of.
         a.spot_klines_1d = daily({});
         a.futures_klines_1d = daily({});
       },
       [](const Data& d) { EXPECT_FALSE(d.weekly_volume_median_usd); }},
      {"CoinGecko row",
       [](LiveAnswers& a) {
         // The change since the high is a text and the other figures are numbers; both are read.
         // The null supply stays unset.
         a.coingecko_market = json(R"({"market_cap":1,"fully_diluted_valuation":2,"circulating_supply":3,
           "total_supply":4,"max_supply":null,"ath":6,"ath_change_percentage":"-7"})");
       },
       [](const Data& d) {
         EXPECT_EQ(d.market_cap, 1);
         EXPECT_EQ(d.fdv, 2);
         EXPECT_EQ(d.circulating_supply, 3);
         EXPECT_EQ(d.total_supply, 4);
         EXPECT_FALSE(d.max_supply);
         EXPECT_EQ(d.ath, 6);
         EXPECT_EQ(d.ath_change_pct, -7);
       }},
      {"wrong shapes everywhere",
       [](LiveAnswers& a) {
         for (auto* field : {&a.spot_ticker, &a.futures_ticker, &a.premium_index, &a.open_interest,
                             &a.global_ratio_5m, &a.oi_history_1h, &a.funding_rates, &a.global_ratio_1h,
                             &a.klines_1h, &a.spot_klines_1d, &a.coingecko_market}) {
           *field = json(R"("text")");
         }
       },
       [](const Data& d) { EXPECT_EQ(d, Data{}); }},
  };
  for (const auto& [name, answers, check] : cases) {
    SCOPED_TRACE(name);
    LiveAnswers in;
    answers(in);
    const auto data = live_data_from_answers(in);
    check(data);
    // Neither of these is filled from the answers, whatever the case supplied.
    EXPECT_FALSE(data.oi_market_cap_ratio);
    EXPECT_FALSE(data.composite_partial);
  }
}

TEST(JsonNumber, ReadsNumbersAndDecimalTexts) {
  struct Case {
    const char* json;
    std::optional<double> expected;
  };
  // The largest unsigned 64-bit value is read as a double rather than refused. Blanks around a
  // decimal text are allowed here, unlike in a kline row, where a leading blank is a fault.
  const Case cases[] = {
      {"1", 1},         {"-2.5", -2.5}, {"18446744073709551615", 18446744073709551615.0},
      {R"(" 3.5 ")", 3.5}, {R"("+4")", 4}, {R"("1e3")", 1000},
      {R"("nan")", std::nullopt}, {R"("")", std::nullopt}, {R"("1x")", std::nullopt},
      {"null", std::nullopt}, {"true", std::nullopt}, {"[1]", std::nullopt}, {"{}", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    const auto value = boost::json::parse(text);
    EXPECT_EQ(json_number(&value), expected);
  }
  EXPECT_EQ(json_number(nullptr), std::nullopt);
}

}  // namespace
}  // namespace kestrune::bt::live_answers_test
