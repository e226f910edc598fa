/*
 * Trades go into a FlowState here and come back as bars built from whole stored minutes, chosen by
 * a time range and a bit mask of sources. The store must be filled before it is queried, and
 * set_primary runs before the trades whose candles depend on it. Small inputs with hand-computed
 * sums pin the totals, tie rules and cell order, while extreme times and timeframes check the
 * limits of the arithmetic. The point-of-control and candle-resampling tests take plain values and
 * need no store.
 */
#include "aggregate/bars.hpp"

#include <limits>

#include <gtest/gtest.h>

#include "flow_fixture.hpp"
#include "types/json_write.hpp"

namespace kestrune::aggregate {
namespace {

using types::FootprintCell;
using types::VenueId;

// Both ends of the 64-bit range serve as times, timeframes and price rows below, where an
// unchecked sum or product would overflow.
constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
constexpr auto highest = std::numeric_limits<std::int64_t>::max();

// An error is reported as a test failure and then turned into an empty list, so callers must
// assert the size before they index. The streamed bars.error() is evaluated only when the check
// fails, which is the only time an error exists to read.
std::vector<types::FootprintBar> bars_of(const FlowState& state, std::int64_t tf, std::int64_t from,
                                         std::int64_t to, std::int64_t group = 1,
                                         std::uint32_t mask = types::all_mask) {
  auto bars = flow::bucket_trades(state, tf, from, to, group, mask);
  EXPECT_TRUE(bars) << bars.error();
  return bars.value_or(std::vector<types::FootprintBar>{});
}

TEST(VolumeProfilePoc, LowestRowAmongEqualTotals) {
  // Both rows total 2, so the tie goes to row 10. Delta is ask minus bid: (1 + 0) - (1 + 2) = -2.
  const auto bar = volume_profile_poc(7, {{.row = 10, .bid = 1, .ask = 1}, {.row = 12, .bid = 2, .ask = 0}});
  EXPECT_EQ(bar.t, 7);
  EXPECT_EQ(bar.poc, 10);
  EXPECT_EQ(bar.delta, -2);
  EXPECT_EQ(bar.vol, 4);
  EXPECT_EQ(volume_profile_poc(0, {}).poc, 0);
}

// A sell lands in a cell's bid and a buy in its ask, so each cell reads row, bid, ask. Rows 10 and
// 12 both total 2 and the lower one becomes the poc; delta is 1.5 bought minus 3 sold.
TEST(BucketTrades, BarsRowsAndPointOfControl) {
  FlowState state(1);
  state.ingest(trade_at(at_10, 10, 1, sell));
  state.ingest(trade_at(at_10 + 1, 10, 1, buy));
  state.ingest(trade_at(at_10 + 60000, 12, 2, sell, VenueId::bybit));
  state.ingest(trade_at(at_10 + 120000, 11, 0.5, buy, VenueId::binance, true));  // spot, other minute
  state.ingest(trade_at(at_10 + 300000, 20, 1, buy));                           // next 5-minute bar
  const auto bars = bars_of(state, 300000, at_10 + 120000, at_10 + 600000);
  ASSERT_EQ(bars.size(), 2U);
  // from 10:02 still yields the whole bar of 10:00, with the minutes 10:00 and 10:01.
  EXPECT_EQ(types::write_json(bars[0].to_value()),
            R"({"cells":[[10,1.0,1.0],[11,0.0,0.5],[12,2.0,0.0]],"delta":-1.5,"poc":10,"t":)" +
                std::to_string(at_10) + R"(,"vol":4.5})");
  EXPECT_EQ(bars[1].t, at_10 + 300000);

  // Only perpetual markets: the spot cell drops out, its minute still belongs to the bar.
  const auto perp = bars_of(state, 300000, at_10, at_10 + 300000, 1, types::perp_mask);
  ASSERT_EQ(perp.size(), 1U);
  EXPECT_EQ(perp[0].cells.size(), 2U);
  // The bar of 10:00 is outside [10:05, 10:10); the walk starts at the aligned start of from.
  EXPECT_EQ(bars_of(state, 300000, at_10 + 300000, at_10 + 600000).size(), 1U);
}

// A bar exists because a minute is stored, not because a source matched. The okx spot trade is
// outside mask 1, so its minute gives a bar without cells, while a range with no stored minute
// gives no bar.
TEST(BucketTrades, EmptyMaskedBarStillAppears) {
  FlowState state(1);
  state.ingest(trade_at(at_10, 10, 1, buy, VenueId::okx, true));
  const auto bars = bars_of(state, 60000, at_10, at_10 + 60000, 1, /*mask=*/1);
  ASSERT_EQ(bars.size(), 1U);
  EXPECT_TRUE(bars[0].cells.empty());
  EXPECT_EQ(bars[0].poc, 0);
  EXPECT_EQ(bars[0].vol, 0);
  EXPECT_TRUE(bars_of(state, 60000, at_10 + 60000, at_10 + 120000).empty());
}

TEST(BucketTrades, GroupedRowsFloorAndWideSpreadsMatchDenseRows) {
  FlowState state(1);
  for (const double px : {1.0, 3.0, 4.0, 7.0}) {
    state.ingest(trade_at(at_10, px, px, buy));
  }
  // Rows are floored to groups of 3: 1 goes to row 0, 3 and 4 to row 1, 7 to row 2. Each size
  // equals its price, so row 1 holds 3 + 4 = 7. The range is one millisecond long and still takes
  // in the whole minute.
  const auto bars = bars_of(state, 60000, at_10, at_10 + 1, /*group=*/3);
  ASSERT_EQ(bars.size(), 1U);
  EXPECT_EQ(types::write_json(bars[0].to_value().as_object().at("cells")), "[[0,0.0,1.0],[1,0.0,7.0],[2,0.0,7.0]]");
  // Rows a million ticks apart take the hashed path; the answer has the same shape.
  state.ingest(trade_at(at_10, 5e6, 1, sell));
  // Group 0 is accepted here and keeps every tick as its own row: four buys and one sell give five
  // cells.
  const auto wide = bars_of(state, 60000, at_10, at_10 + 1, 0);
  ASSERT_EQ(wide.size(), 1U);
  EXPECT_EQ(wide[0].cells.size(), 5U);
  EXPECT_EQ(types::write_json(wide[0].cells.back().to_value()), "[5000000,1.0,0.0]");
  // A hash table has no row order of its own, so the sort has to be checked on this path too.
  EXPECT_TRUE(std::ranges::is_sorted(wide[0].cells, {}, &FootprintCell::row));
  EXPECT_EQ(wide[0].poc, 7);
}

TEST(BucketTrades, BadTimeframesAndExtremeRangesAnswerPromptly) {
  FlowState state(1);
  state.ingest(trade_at(at_10, 10, 1, buy));
  for (const auto tf : {std::int64_t{0}, std::int64_t{-5}, max_bar_ms + 1, highest, lowest}) {
    SCOPED_TRACE(tf);
    EXPECT_EQ(flow::bucket_trades(state, tf, 0, 1, 1, 1), std::unexpected(std::string("bad timeframe or row size")));
    EXPECT_FALSE(flow::bucket_trade_rows(state, tf, 0, 1, 1, 1));
    EXPECT_FALSE(flow::bucket_stats(state, tf, 0, 1, 1));
  }
  // A range that ends before it starts is refused with the same message as a bad timeframe.
  EXPECT_EQ(flow::bucket_trades(state, 60000, 2, 1, 1, 1), std::unexpected(std::string("bad timeframe or row size")));
  // The whole time line walks only the stored minute.
  EXPECT_EQ(bars_of(state, 60000, lowest, highest).size(), 1U);
  EXPECT_EQ(bars_of(state, max_bar_ms, lowest, highest).size(), 1U);
}

TEST(BucketTrades, MoreBarsThanTheCapAnswerAnError) {
  FlowState state(1);
  // The loop includes its upper end and so stores max_bars + 1 minutes, one more than an answer
  // may hold.
  for (std::int64_t minute = 0; minute <= static_cast<std::int64_t>(max_bars); ++minute) {
    state.ingest(trade_at(minute * minute_ms, 10, 1, buy));
  }
  EXPECT_EQ(flow::bucket_trades(state, 60000, 0, highest, 1, 1),
            std::unexpected(std::string("range too long: more than 100000 bars")));
  // Leaving out minute 0 gives exactly max_bars, which is still allowed. Two-minute bars pair the
  // 100001 minutes into 50001, so the cap counts bars rather than minutes.
  EXPECT_EQ(flow::bucket_stats(state, 60000, minute_ms, highest, 1)->size(), max_bars);
  EXPECT_EQ(flow::bucket_trades(state, 120000, 0, highest, 1, 1)->size(), max_bars / 2 + 1);
}

TEST(BucketTradeRows, PricesFallbackShareAndVolumeSplit) {
  FlowState state(1);
  state.set_primary(0);
  // Five minutes: binance perp trades in three, only bybit perp in two.
  for (int minute = 0; minute < 5; ++minute) {
    const std::int64_t ts = at_10 + minute * minute_ms;
    if (minute == 1 || minute == 3) {
      state.ingest(trade_at(ts, 100 + minute, 2, sell, VenueId::bybit));
    } else {
      state.ingest(trade_at(ts, 100 + minute, 1, buy));
    }
  }
  state.ingest(trade_at(at_10 + 10, 99, 1, buy, VenueId::binance, true));
  // Minutes 1 and 3 lack the primary source and take bybit's price, so the fallback share is 2 of
  // 5. Volume is 3 x 1 from binance perp, 2 x 2 from bybit and 1 from spot, 8 in all, of which
  // source 0 has 3.
  const auto bars = flow::bucket_trade_rows(state, 300000, at_10, at_10 + 300000, 1, types::all_mask);
  ASSERT_TRUE(bars);
  ASSERT_EQ(bars->size(), 1U);
  const FlowBar& bar = bars->front();
  EXPECT_EQ(bar.open, 100);
  EXPECT_EQ(bar.close, 104);
  EXPECT_EQ(bar.high, 104);
  EXPECT_EQ(bar.low, 100);  // the spot trade at 99 prices no candle
  EXPECT_DOUBLE_EQ(bar.fallback_share, 0.4);
  EXPECT_EQ(bar.src_vol, 8);
  EXPECT_EQ(bar.src0_vol, 3);
  EXPECT_EQ(bar.vol, 8);
  EXPECT_EQ(bar.delta, 4 - 4);
  // The spot trade prices no candle but does count in the rows, so the lowest row lies below the
  // bar's low.
  EXPECT_EQ(bar.rows.begin()->first, 99);

  // Without source 0 in the mask its volume is not counted; a 30-second bar counts each fallback minute as 1.
  const auto short_bars = flow::bucket_trade_rows(state, 30000, at_10 + 60000, at_10 + 90000, 1, types::perp_mask - 1);
  // Subtracting 1 from the mask clears the bit of source 0.
  ASSERT_TRUE(short_bars);
  ASSERT_EQ(short_bars->size(), 1U);
  EXPECT_EQ(short_bars->front().fallback_share, 1);
  EXPECT_EQ(short_bars->front().src0_vol, 0);
}

TEST(BucketTradeRows, SpotOnlyBarHasNoPrices) {
  FlowState state(1);
  state.set_primary(0);
  state.ingest(trade_at(at_10, 10, 1, buy, VenueId::binance, true));
  const auto bars = flow::bucket_trade_rows(state, 60000, at_10, at_10 + 60000, 1, types::all_mask);
  ASSERT_TRUE(bars);
  ASSERT_EQ(bars->size(), 1U);
  // One check covers all four prices: a single one that is set makes it fail.
  EXPECT_FALSE(bars->front().open || bars->front().high || bars->front().low || bars->front().close);
  EXPECT_EQ(bars->front().fallback_share, 0);
}

TEST(BucketStats, SumsSelectedSources) {
  FlowState state(1);
  state.ingest(trade_at(at_10, 10, 2, buy));
  state.ingest(trade_at(at_10 + 60000, 20, 1, sell));
  state.ingest(trade_at(at_10 + 60001, 30, 5, sell, VenueId::bybit));
  // Mask 1 leaves out the bybit trade, which would raise the sold size from 1 to 6 and the sold
  // value from 20 to 170.
  const auto bars = flow::bucket_stats(state, 300000, at_10, at_10 + 300000, /*mask=*/1);
  ASSERT_TRUE(bars);
  ASSERT_EQ(bars->size(), 1U);
  EXPECT_EQ(bars->front(), (BarStats{at_10, 2, 1, 20, 20, 2, 20}));
  EXPECT_EQ(types::write_json(bars->front().to_value()),
            "[" + std::to_string(at_10) + ",2.0,1.0,20.0,20.0,2,20.0]");
}

TEST(WindowStats, SharesOfAZoneLargestFirst) {
  FlowState state(1);
  state.ingest(trade_at(at_10, 10, 1, buy));
  state.ingest(trade_at(at_10, 11, 3, sell, VenueId::bybit));
  state.ingest(trade_at(at_10, 11, 4, sell, VenueId::bybit, true));
  state.ingest(trade_at(at_10, 50, 100, sell, VenueId::okx));  // outside the zone
  state.ingest(trade_at(at_10 + 60000, 11, 100, buy));        // outside the window
  // The zone includes both its end rows. Of the 8 traded there, bybit spot has 4, bybit perp 3 and
  // binance perp 1, hence 0.5, 0.375 and 0.125.
  const auto shares = flow::window_stats(state, 60000, at_10, 10, 11, 1, types::all_mask);
  EXPECT_EQ(shares, (std::vector<VenueShare>{{3, 0.5}, {2, 0.375}, {0, 0.125}}));
  EXPECT_TRUE(flow::window_stats(state, 60000, at_10, 12, 40, 1, types::all_mask).empty());
  EXPECT_TRUE(flow::window_stats(state, 60000, at_10, 11, 11, 1, /*mask=*/0).empty());
  // Start plus length does not fit in 64 bits here; the answer must be empty rather than come from
  // a wrapped window.
  EXPECT_TRUE(flow::window_stats(state, highest, highest, lowest, highest, 1, types::all_mask).empty());
}

// Each output candle opens with its first hour, closes with its last, takes the extremes and adds
// the volumes. The NaN low of the second hour must not displace the 1 of the first.
TEST(ResampleCandles, HoursIntoTwoHours) {
  const std::vector<types::LiveCandle> hours{
      {.t = 0, .o = 1, .h = 5, .l = 1, .c = 4, .v = 1, .tb = 1, .sv = 1, .stb = 1},
      {.t = hour_ms, .o = 4, .h = 9, .l = std::numeric_limits<double>::quiet_NaN(), .c = 6, .v = 2, .tb = 2, .sv = 2, .stb = 2},
      {.t = 2 * hour_ms, .o = 6, .h = 7, .l = 3, .c = 5, .v = 3, .tb = 3, .sv = 3, .stb = 3},
      {.t = 3 * hour_ms, .o = 5, .h = 6, .l = 2, .c = 2, .v = 4, .tb = 4, .sv = 4, .stb = 4},
  };
  const auto out = resample_candles(hours, 2 * hour_ms);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->size(), 2U);
  // Fields are compared exactly, so a NaN that leaked into a result would equal nothing and fail
  // the test.
  const auto same = [](const types::LiveCandle& a, const types::LiveCandle& b) {
    return a.t == b.t && a.o == b.o && a.h == b.h && a.l == b.l && a.c == b.c && a.v == b.v && a.tb == b.tb &&
           a.sv == b.sv && a.stb == b.stb;
  };
  EXPECT_TRUE(same((*out)[0], {.t = 0, .o = 1, .h = 9, .l = 1, .c = 6, .v = 3, .tb = 3, .sv = 3, .stb = 3}));
  EXPECT_TRUE(same((*out)[1], {.t = 2 * hour_ms, .o = 6, .h = 7, .l = 2, .c = 2, .v = 7, .tb = 7, .sv = 7, .stb = 7}));
  EXPECT_FALSE(resample_candles(hours, 0));
}

}  // namespace
}  // namespace kestrune::aggregate
