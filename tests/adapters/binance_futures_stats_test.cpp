/*
 * Pins the URL builder and the row reader for the futures statistics series to fixed expectations.
 * The URL test compares whole strings, so the order of the parameters counts as much as their
 * values. The other tests hand parsed JSON to read_binance_futures_stat and look at the rows or at
 * the error text. The row rule passed with the answer decides whether a bad row fails the read, is
 * left out or stays with gaps.
 */
#include "adapters/binance/binance_futures_stats.hpp"

#include <cmath>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "adapters/binance_answer_file.hpp"

namespace kestrune::adapters::binance_futures_stats_test {
namespace {

TEST(BinanceFuturesStats, UrlsNameTheSeriesAndCarryTheQueryValues) {
  using enum BinanceFuturesStat;
  struct Case {
    const char* name;
    BinanceFuturesStatQuery query;
    const char* want;
  };
  // Window members that are not set leave no parameter behind. start_ms and end_ms come before the
  // limit, while page_end_ms is also sent as endTime but after it, so limit 500 with page end 9
  // gives "limit=500&endTime=9". The space in "A B" has to come out as %20.
  const Case cases[] = {
      {"open interest, a range",
       {.stat = open_interest, .symbol = "BTCUSDT", .period = "5m", .window = {.start_ms = 1, .end_ms = 2, .limit = 5}},
       "https://fapi.binance.com/futures/data/openInterestHist?symbol=BTCUSDT&period=5m&startTime=1&endTime=2&limit=5"},
      {"global accounts, the latest row",
       {.stat = global_accounts, .symbol = "BTCUSDT", .period = "5m", .window = {.limit = 1}},
       "https://fapi.binance.com/futures/data/globalLongShortAccountRatio?symbol=BTCUSDT&period=5m&limit=1"},
      {"top accounts, a page read backwards",
       {.stat = top_accounts, .symbol = "ETHUSDT", .period = "1h", .window = {.limit = 500, .page_end_ms = 9}},
       "https://fapi.binance.com/futures/data/topLongShortAccountRatio?symbol=ETHUSDT&period=1h&limit=500&endTime=9"},
      {"top positions",
       {.stat = top_positions, .symbol = "ARBUSDT", .period = "4h", .window = {.limit = 180}},
       "https://fapi.binance.com/futures/data/topLongShortPositionRatio?symbol=ARBUSDT&period=4h&limit=180"},
      {"taker volume without a limit",
       {.stat = taker_volume, .symbol = "A B", .period = "1d"},
       "https://fapi.binance.com/futures/data/takerlongshortRatio?symbol=A%20B&period=1d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(binance_futures_stat_url(c.query), c.want) << c.name;
  }
}

TEST(BinanceFuturesStats, RowsOfTheDocumentedAnswers) {
  using enum BinanceFuturesStat;
  // One JSON object holds the sample answers, keyed by the path that binance_futures_stat_path
  // returns. A path that does not match its key makes the lookup throw, so this test also ties the
  // paths to the data.
  const auto answers = binance_answer_file("binance_futures_stats.json");
  struct Case {
    BinanceFuturesStat stat;
    std::vector<BinanceFuturesStatRow> want;
  };
  // The open interest series fills both numbers of a row. The two ratio series give no second, so
  // it must stay at its default for the rows to compare equal.
  const Case cases[] = {
      {open_interest,
       {{.ts = 1583127900000, .value = 150570784.07809979, .second = 20403.637},
        {.ts = 1583128200000, .value = 149940752.14464448, .second = 20401.367}}},
      {global_accounts, {{.ts = 1583139600000, .value = 0.196}, {.ts = 1583139900000, .value = 1.9559}}},
      {taker_volume, {{.ts = 1585614900000, .value = 1.5586}, {.ts = 1583139900000, .value = 1.3104}}},
  };
  for (const auto& c : cases) {
    const auto path = binance_futures_stat_path(c.stat);
    SCOPED_TRACE(path);
    const auto rows = read_binance_futures_stat(c.stat, answers.at(path));
    ASSERT_TRUE(rows) << row_error_text(rows.error());
    EXPECT_EQ(*rows, c.want);
  }
}

TEST(BinanceFuturesStats, KeptRowsHoldNanForTheNumbersThatDoNotRead) {
  // The first row lacks sumOpenInterestValue, so its value is NaN while its second still reads 2.
  // The text "x" is no object at all, yet under keep it holds its place as a row with time 0. The
  // NaN checks need isnan, because NaN never equals itself.
  const auto rows = read_binance_futures_stat(BinanceFuturesStat::open_interest,
                                              boost::json::parse(R"([{"timestamp":4,"sumOpenInterest":"2"},"x"])"),
                                              {.bad_row = BadRow::keep});
  ASSERT_TRUE(rows) << row_error_text(rows.error());
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].ts, 4);
  EXPECT_TRUE(std::isnan((*rows)[0].value));
  EXPECT_EQ((*rows)[0].second, 2);
  EXPECT_EQ((*rows)[1].ts, 0);
  EXPECT_TRUE(std::isnan((*rows)[1].value));
}

TEST(BinanceFuturesStats, RowsThatDoNotReadFailOrAreLeftOutAsTheFeatureSays) {
  using enum BinanceFuturesStat;
  struct Case {
    const char* name;
    BinanceFuturesStat stat;
    const char* answer;
    RowRule rule;
    std::string want;  // the error, or the times of the rows read
  };
  // Row numbers in the errors count from 0. The time and the series' main number are required,
  // while an unreadable second does not cost the row. In the last case the ratio "x" and the bare
  // text are dropped, and the middle row stays because a time sent as "2" reads too, which leaves
  // "2".
  const Case cases[] = {
      {"a ratio missing", top_positions, R"([{"timestamp":1,"longShortRatio":"1"},{"timestamp":2}])", fail,
       R"(row 1: "longShortRatio" is missing)"},
      {"the taker series' own member", taker_volume, R"([{"timestamp":1,"longShortRatio":"1"}])", fail,
       R"(row 0: "buySellRatio" is missing)"},
      {"a time that is no whole number", open_interest, R"([{"timestamp":"17e11","sumOpenInterestValue":"1"}])",
       fail, R"(row 0: "timestamp" has the wrong type)"},
      {"an unreadable second is only none", open_interest,
       R"([{"timestamp":3,"sumOpenInterestValue":"1","sumOpenInterest":"x"}])", fail, "3"},
      {"an empty list", global_accounts, "[]", fail, "the list is empty"},
      {"no list", global_accounts, "null", {}, "the answer is no list"},
      {"left out, the rest kept", global_accounts,
       R"([{"timestamp":1,"longShortRatio":"x"},{"timestamp":"2","longShortRatio":2},"row"])", {}, "2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rows_or_error_text(read_binance_futures_stat(c.stat, boost::json::parse(c.answer), c.rule),
                                 [](const BinanceFuturesStatRow& row) { return std::to_string(row.ts); }),
              c.want);
  }
}

}  // namespace
}  // namespace kestrune::adapters::binance_futures_stats_test
