/*
 * Checks how one-minute candles are folded into longer bars and how bars become JSON rows. The
 * inputs follow a formula on the minute's number, so the expected bars can be worked out by hand.
 * The fold cases give aggregate_bars a bar length and a time limit and compare whole candles; NaN
 * prices and times before zero have tests of their own. The last test follows bars through to the
 * exact JSON text.
 */
#include "bt/candles.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "types/json_write.hpp"

namespace kestrune::bt {
namespace {

// 10:00 in milliseconds after midnight, 10 * 3600000. It is a multiple of five_minutes, so minute
// 0 also starts a five-minute bar.
constexpr std::int64_t ten_o_clock = 36000000;
constexpr std::int64_t five_minutes = 300000;
constexpr double fold_nan = std::numeric_limits<double>::quiet_NaN();

// Minute n after 10:00: o 100+n, h 110+n, l 90-n, c 101+n, volumes and trades growing with n.
Candle fold_minute(std::int64_t n) {
  const auto x = static_cast<double>(n);
  return {.open_time = ten_o_clock + n * minute_ms,
          .o = 100 + x,
          .h = 110 + x,
          .l = 90 - x,
          .c = 101 + x,
          .volume = 1 + x,
          .quote_volume = 10 + x,
          .taker_buy_base = 0.5 + x,
          .taker_buy_quote = 5 + x,
          .trades = 2 + n};
}

// Keeps the offsets in the order given and fills no gaps, so a case can skip minutes or run them
// backwards.
std::vector<Candle> fold_minutes(std::initializer_list<std::int64_t> offsets) {
  std::vector<Candle> out;
  for (const auto n : offsets) {
    out.push_back(fold_minute(n));
  }
  return out;
}

TEST(CandleFold, FoldsMinutesIntoBars) {
  struct Case {
    const char* name;
    std::vector<Candle> input;
    std::int64_t bar_ms;
    // A minute counts only if it has closed by this time: with 10:04, the minute opening at 10:03
    // is in and the one opening at 10:04 is out.
    std::int64_t limit;
    std::vector<Candle> expected;
  };
  // In the full bar the high is 110 + 4, the low 90 - 4 and the close 101 + 4, while volumes add
  // up: 1 + 2 + 3 + 4 + 5 = 15. The reversed case expects both minutes unchanged, as each is alone
  // in its bar and opens on a boundary.
  const Case cases[] = {
      {"empty input", {}, five_minutes, ten_o_clock + five_minutes, {}},
      {"five minutes up to 10:05 make one bar",
       fold_minutes({0, 1, 2, 3, 4}),
       five_minutes,
       ten_o_clock + five_minutes,
       {{.open_time = ten_o_clock, .o = 100, .h = 114, .l = 86, .c = 105, .volume = 15, .quote_volume = 60,
         .taker_buy_base = 12.5, .taker_buy_quote = 35, .trades = 20}}},
      {"a limit of 10:04 leaves the last minute out",
       fold_minutes({0, 1, 2, 3, 4}),
       five_minutes,
       ten_o_clock + 4 * minute_ms,
       {{.open_time = ten_o_clock, .o = 100, .h = 113, .l = 87, .c = 104, .volume = 10, .quote_volume = 46,
         .taker_buy_base = 8, .taker_buy_quote = 26, .trades = 14}}},
      {"a missing first minute still opens the bar at its start",
       fold_minutes({2, 3}),
       five_minutes,
       ten_o_clock + five_minutes,
       {{.open_time = ten_o_clock, .o = 102, .h = 113, .l = 87, .c = 104, .volume = 7, .quote_volume = 25,
         .taker_buy_base = 6, .taker_buy_quote = 15, .trades = 9}}},
      {"a bucket without minutes gives no bar",
       fold_minutes({0, 10}),
       five_minutes,
       ten_o_clock + 3 * five_minutes,
       {{.open_time = ten_o_clock, .o = 100, .h = 110, .l = 90, .c = 101, .volume = 1, .quote_volume = 10,
         .taker_buy_base = 0.5, .taker_buy_quote = 5, .trades = 2},
        {.open_time = ten_o_clock + 2 * five_minutes, .o = 110, .h = 120, .l = 80, .c = 111, .volume = 11,
         .quote_volume = 20, .taker_buy_base = 10.5, .taker_buy_quote = 15, .trades = 12}}},
      {"one-minute bars copy what closed by the limit",
       fold_minutes({0, 1, 2}),
       minute_ms,
       ten_o_clock + 2 * minute_ms,
       fold_minutes({0, 1})},
      {"an earlier bucket after a later one starts a new bar",
       fold_minutes({5, 0}),
       five_minutes,
       ten_o_clock + 2 * five_minutes,
       {{fold_minute(5)}, {fold_minute(0)}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(aggregate_bars(c.input, c.bar_ms, c.limit), c.expected) << c.name;
  }
}

TEST(CandleFold, NanHighsAndLowsNeverReplaceTheBars) {
  auto input = fold_minutes({0, 1});
  // As a plain number this high would be 111 and the low 89, and both would replace minute 0's.
  // The close of 102 still counts.
  input[1].h = fold_nan;
  input[1].l = fold_nan;
  const auto bars = aggregate_bars(input, five_minutes, ten_o_clock + five_minutes);
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_EQ(bars[0].h, 110);
  EXPECT_EQ(bars[0].l, 90);
  EXPECT_EQ(bars[0].c, 102);
}

TEST(CandleFold, NegativeTimesFloorToTheBarBefore) {
  struct Case {
    std::int64_t open_time;
    std::int64_t bar_ms;
    std::int64_t start;
  };
  // Division that truncates would put -1 in the bar at 0; rounding down gives -60000. A time
  // already on a boundary, such as -60000, stays where it is.
  const Case cases[] = {{-1, minute_ms, -60000}, {-60000, minute_ms, -60000}, {-60001, five_minutes, -300000},
                        {0, five_minutes, 0}, {299999, five_minutes, 0}};
  for (const auto& c : cases) {
    Candle input{.open_time = c.open_time, .o = 1, .h = 1, .l = 1, .c = 1};
    const auto bars = aggregate_bars({&input, 1}, c.bar_ms, std::numeric_limits<std::int64_t>::max());
    ASSERT_EQ(bars.size(), 1u) << c.open_time;
    EXPECT_EQ(bars[0].open_time, c.start) << c.open_time;
  }
}

TEST(CandleRows, WriteSixNumbersANonFiniteOneAsNull) {
  const std::vector<Candle> bars = {
      {.open_time = 60000, .o = 1.5, .h = 2, .l = 1, .c = 1.25, .volume = 9, .quote_volume = 300},
      {.open_time = -1, .o = fold_nan, .h = std::numeric_limits<double>::infinity(), .l = 1, .c = 2,
       .quote_volume = -std::numeric_limits<double>::infinity()}};
  // The sixth number is the quote volume, 300, not the volume of 9. NaN and both infinities become
  // null, and their row is kept.
  EXPECT_EQ(types::write_json(candles_to_json_rows(bars)), "[[60000,1.5,2.0,1.0,1.25,300.0],[-1,null,null,1.0,2.0,null]]");
  EXPECT_EQ(types::write_json(candles_to_json_rows({})), "[]");
}

}  // namespace
}  // namespace kestrune::bt
