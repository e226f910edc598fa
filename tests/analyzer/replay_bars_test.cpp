/*
 * Checks the steps that turn trades into one-minute bars with price rows: choosing a row size from
 * candle ranges, mapping a price to its row, folding trades into minutes and reading a trade from
 * JSON. It also covers the merging of time windows into stretches and the JSON form of a signal.
 * Inputs that are NaN, zero, huge or of the wrong type give a fallback value rather than an error,
 * and the expected values pin those fallbacks.
 */
#include "analyzer/replay_bars.hpp"

#include <cmath>
#include <limits>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

namespace kestrune::analyzer {
namespace {

namespace json = boost::json;

Kline ranged(double low, double high) { return Kline{.high = high, .low = low}; }

TEST(RowSizeFor, MedianRangeOverTwentyFiveTicksOnTheOneTwoFiveLadder) {
  struct Case {
    std::string_view name;
    std::vector<Kline> klines;
    double tick;
    std::int64_t want;
  };
  // The range over 25 ticks is raised to the next ladder step, and an exact step stays: 12.5 /
  // 6.25 is 2. Above 5,000,000,000 the result is 1, not the top step.
  const Case cases[] = {
      // Ranges 0.5, 1, 2, 3: the upper middle is 2, 2 / 0.25 = 8, raised to 10.
      {"upper_middle", {ranged(10, 13), ranged(10, 10.5), ranged(10, 12), ranged(10, 11)}, 0.01, 10},
      {"tick_zero", {ranged(10, 13)}, 0, 1},
      {"tick_nan", {ranged(10, 13)}, std::numeric_limits<double>::quiet_NaN(), 1},
      {"no_klines", {}, 0.01, 1},
      {"exactly_a_step", {ranged(10, 22.5)}, 0.25, 2},
      {"flat", {ranged(10, 10)}, 0.01, 1},
      {"past_the_ladder", {ranged(0, 1e300)}, 0.01, 1},
      {"top_of_the_ladder", {ranged(0, 5e9 * 6.25)}, 0.25, 5'000'000'000},
      {"over_the_top", {ranged(0, 5.001e9 * 6.25)}, 0.25, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(row_size_for(c.klines, c.tick), c.want);
  }
}

TEST(ReplayLevel, NearestTickThenFloorByRow) {
  // 100.05 is tick 10005, and 10005 / 5 is row 2001. Without rounding to a tick first, a quotient
  // just under 10005 would floor to row 2000.
  EXPECT_EQ(replay_level(100.05, 0.01, 5), 2001);
  // Minus 3 ticks in rows of 2 floor to -2; plain integer division would give -1.
  EXPECT_EQ(replay_level(-0.03, 0.01, 2), -2);
  EXPECT_EQ(replay_level(-0.625, 0.25, 1), -3);  // -2.5 ticks: halves away from zero
  EXPECT_EQ(replay_level(5, 0.01, 0), 500);     // a row size below 2 is one tick
  EXPECT_EQ(replay_level(std::numeric_limits<double>::quiet_NaN(), 0.01, 1), 0);
  // Converting so large a double to an integer is undefined in C++, so the result has to stop at
  // the largest value.
  EXPECT_EQ(replay_level(1e300, 0.01, 1), std::numeric_limits<std::int64_t>::max());
}

TEST(ReplayBars, TradesFoldIntoMinutes) {
  const std::vector<ReplayTrade> trades = {
      {60'000, 10.00, 1, false}, {60'500, 10.05, 2, true}, {119'999, 9.98, 3, false}, {120'000, 10.02, 4, true},
      {-1, 10, 1, false},  // before 1970: the minute below, by floor division
  };
  const auto got = build_replay_bars(trades, 0.01, 5);
  ASSERT_EQ(got.size(), 3u);
  // Bars come out by rising minute, although this trade is the last in the input.
  EXPECT_EQ(got[0].t, -60'000);
  const auto& first = got[1];
  EXPECT_EQ(first.t, 60'000);
  EXPECT_EQ(first.open, 10.00);
  EXPECT_EQ(first.high, 10.05);
  EXPECT_EQ(first.low, 9.98);
  EXPECT_EQ(first.close, 9.98);
  // A trade whose flag is true lowers delta and goes to the first number of its row's pair; the
  // others raise it and go to the second.
  EXPECT_EQ(first.delta, 1 - 2 + 3);
  EXPECT_EQ(first.vol, 6);
  EXPECT_EQ(first.src_vol, 6);
  EXPECT_EQ(first.fallback_share, 0);
  // 9.98 falls on row 199, 10.00 on 200, 10.05 on 201.
  EXPECT_EQ(first.rows, (aggregate::BarRows{{199, {0, 3}}, {200, {0, 1}}, {201, {2, 0}}}));
  EXPECT_EQ(got[2].delta, -4);
  EXPECT_EQ(got[2].rows, (aggregate::BarRows{{200, {4, 0}}}));
}

TEST(ReadAggTrade, MembersThatDoNotReadAreZero) {
  const auto row = read_agg_trade(json::parse(R"({"a":7,"p":"10.5","q":"0.25","T":60000,"m":true})"));
  EXPECT_EQ(row.trade, (ReplayTrade{60'000, 10.5, 0.25, true}));
  EXPECT_EQ(row.id, 7);
  EXPECT_TRUE(row.has_id);
  // Price and quantity are read from strings, time and id from numbers. Each member here has the
  // wrong type or unreadable text, so the trade equals a default one.
  const auto odd = read_agg_trade(json::parse(R"({"a":"7","p":10.5,"q":"x","T":"60000","m":1})"));
  EXPECT_EQ(odd.trade, ReplayTrade{});
  EXPECT_FALSE(odd.has_id);
  EXPECT_FALSE(read_agg_trade(json::parse("[1]")).has_id);
}

TEST(ReplayStretches, OverlappingWindowsAddTheirAllowances) {
  // Windows that only touch are joined as well: 10 to 20 continues 0 to 10, and 15 to 18 lies
  // inside without moving the end, so three windows make one stretch with allowance 3.
  EXPECT_EQ(replay_stretches({{50, 60}, {0, 10}, {10, 20}, {15, 18}, {30, 40}}),
            (std::vector<ReplayStretch>{{0, 20, 3}, {30, 40, 1}, {50, 60, 1}}));
  EXPECT_TRUE(replay_stretches({}).empty());
}

TEST(SignalObject, SortedMembersAndNullPrices) {
  aggregate::Signal signal;
  signal.kind = aggregate::SignalKind::absorption;
  signal.side = aggregate::SignalSide::bear;
  signal.bar_t = 120'000;
  signal.price_lo = 9.5;
  signal.price_hi = std::numeric_limits<double>::infinity();
  signal.strength = 61;
  signal.strong = true;
  const auto got = signal_object(signal);
  EXPECT_EQ(got, json::parse(R"({"hi":null,"kind":"absorption","lo":9.5,"side":"bear","strength":61,
                                 "strong":true,"t":120000})"));
  // Boost.JSON compares objects without regard to member order, so the order needs its own check.
  std::vector<std::string> keys;
  for (const auto& member : got) keys.emplace_back(member.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"hi", "kind", "lo", "side", "strength", "strong", "t"}));
}

}  // namespace
}  // namespace kestrune::analyzer
