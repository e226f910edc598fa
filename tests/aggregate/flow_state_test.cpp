/*
 * A trade passes the checks on price, size and repetition, then adds to its minute's candles,
 * source totals and price cells, and these tests follow that path through ingest, prune and the
 * readers. The window of remembered keys is also tested alone, against a simple model, because its
 * answers decide which trades count. Tables pin the alignment of bar starts and the limits on
 * chart requests. Expected values are worked out by hand, and they depend on the order in which
 * trades are ingested.
 */
#include "aggregate/flow_state.hpp"

#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <random>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "aggregate/dedup_window.hpp"
#include "flow_fixture.hpp"
#include "types/json_write.hpp"
#include "types/price_rows.hpp"

namespace kestrune::aggregate {
namespace {

using types::VenueId;

// A nonzero id alone identifies a trade within its source; id 0 means there is none, and the key
// is then hashed from the fields.
TEST(FlowStateDedup, KeysArePerSourceAndIdLessTradesHashTheirFields) {
  FlowState state(0.1);
  // Same id on two sources: two trades; again on the first: dropped.
  EXPECT_TRUE(state.ingest(trade_at(1, 100, 1, buy, VenueId::binance, false, 7)));
  EXPECT_TRUE(state.ingest(trade_at(1, 100, 1, buy, VenueId::bybit, false, 7)));
  // Time, price, size and side all differ from the first trade, yet the repeated id is enough to
  // drop it.
  EXPECT_FALSE(state.ingest(trade_at(2, 101, 3, sell, VenueId::binance, false, 7)));
  // The same id on the spot market of the same venue is another source.
  EXPECT_TRUE(state.ingest(trade_at(1, 100, 1, buy, VenueId::binance, true, 7)));
  // Id-less: equal in ts, px, sz and side is one trade; a different side is another.
  EXPECT_TRUE(state.ingest(trade_at(5, 100, 2, buy, VenueId::okx)));
  EXPECT_FALSE(state.ingest(trade_at(5, 100, 2, buy, VenueId::okx)));
  EXPECT_TRUE(state.ingest(trade_at(5, 100, 2, sell, VenueId::okx)));
  // Minutes are keyed by their start, and all these timestamps lie within the first minute.
  const auto& minute = state.minutes().at(0);
  std::uint32_t trades = 0;
  for (const auto& stats : minute.sources) {
    trades += stats.trades;
  }
  EXPECT_EQ(trades, 5U);  // the dropped trades left no trace
  EXPECT_EQ(state.last_trade_id(0), 7);
  // Source 4, okx perp, has had trades without ids only, so its last id stays 0.
  EXPECT_EQ(state.last_trade_id(4), 0);
}

// An odd key is never 0, and one below 2^63 never equals a negative id, which lands in the upper
// half when cast to unsigned: -3 becomes 2^64 - 3.
TEST(FlowStateDedup, HashedKeysAreOddAndBelowTwoToThe63) {
  const auto key = dedup_key(trade_at(-5, 0.1, 3, sell));
  EXPECT_EQ(key & 1, 1U);
  EXPECT_LT(key, std::uint64_t{1} << 63);
  EXPECT_EQ(dedup_key(trade_at(0, 1, 1, buy, VenueId::binance, false, -3)), static_cast<std::uint64_t>(-3));
}

TEST(DedupWindowTest, ForgetsTheOldestKeyAfterTheWindowFills) {
  DedupWindow window;
  for (std::uint64_t key = 1; key <= dedup_window_keys; ++key) {
    ASSERT_TRUE(window.remember(key));
  }
  // Asking for a known key must not renew its place: key 1 stays the oldest and is the one dropped
  // when the next key arrives.
  EXPECT_FALSE(window.remember(1));  // at the limit the first key is still known
  EXPECT_TRUE(window.remember(dedup_window_keys + 1));
  EXPECT_EQ(window.size(), dedup_window_keys);
  // Adding 1 again pushes out 2, the oldest key by then, so 3 is the first that must still be
  // known.
  EXPECT_TRUE(window.remember(1));   // one past the limit it is forgotten
  EXPECT_FALSE(window.remember(3));  // while later keys stay
  EXPECT_FALSE(window.remember(dedup_window_keys + 1));
  EXPECT_EQ(window.size(), dedup_window_keys);
}

// Rising ids mostly live in a bitmap below the highest id, every other key in a set whose rising runs make long
// probe chains for the deletion to keep whole: every key pattern, and each edge between the two, must answer
// as a plain ring of the last keys does.
TEST(DedupWindowTest, AnswersAsAPlainRingOfTheLastKeysForEveryKeyPattern) {
  struct Pattern {
    const char* name;
    std::function<std::uint64_t(std::uint64_t index, std::mt19937_64& random)> key;
  };
  // Same shape as the hashed keys of id-less trades: odd and below 2^63.
  const auto hashed = [](std::mt19937_64& random) { return (random() >> 1) | 1; };
  const std::vector<Pattern> patterns = {
      {"rising ids with replays", [](std::uint64_t index, std::mt19937_64& random) {
         // One key in ten steps back by up to 249999, further than the window of 200000, so
         // replays meet both held and forgotten keys. The second modulo keeps the result at 1 or
         // above.
         return random() % 10 == 0 ? index + 1 - random() % 250000 % (index + 1) : index + 1; }},
      {"replays at the window's edge", [](std::uint64_t index, std::mt19937_64& random) {
         // At index 200004, the first replay, the window holds 5 to 200004. The key drawn is 4, 5
         // or 6: the first is just forgotten, the others are the oldest still held.
         return index > dedup_window_keys && index % 7 == 0 ? index - dedup_window_keys + random() % 3 : index + 1; }},
      {"ids out of order", [](std::uint64_t index, std::mt19937_64& random) { return index + 1 + random() % 300; }},
      {"stride 8", [](std::uint64_t index, std::mt19937_64&) { return 8 * index + 8; }},
      // 200000 keys 20 apart fit the bitmap; 21 apart the oldest leave it for the set shortly before they go.
      {"stride 20", [](std::uint64_t index, std::mt19937_64&) { return 20 * index + 20; }},
      {"stride 21 with replays", [](std::uint64_t index, std::mt19937_64& random) {
         // The last 200000 keys span about 4.2 million ids at this stride, against 4 million at
         // stride 20, which puts the two patterns on either side of the bitmap's reach.
         return 21 * (random() % 10 == 0 ? index - random() % 220000 % (index + 1) : index) + 21; }},
      {"stride 1024", [](std::uint64_t index, std::mt19937_64&) { return 1024 * index + 1024; }},
      {"ids jumping far above and back", [](std::uint64_t index, std::mt19937_64&) {
         // The base cycles through 0, 2^40 and 2^41 every 30000 keys. A full cycle of 90000 fits
         // in the window, so ids from all three ranges are held together.
         return (index / 30000 % 3 << 40) + index + 1; }},
      {"ids rising through the top of the key range", [](std::uint64_t index, std::mt19937_64&) {
         // The subtraction wraps on purpose: keys start 300000 below 2^64 and climb over the top.
         // Key 0 is replaced by 1, which the next index then repeats.
         const std::uint64_t key = index - 300000;
         return key == 0 ? 1 : key; }},
      {"ids near the top", [](std::uint64_t index, std::mt19937_64&) { return ~std::uint64_t{0} - index; }},
      // The bitmap empties after the jump and starts again at the new ids, whose older ones sit in the set.
      {"ids jumping far above, then replayed", [](std::uint64_t index, std::mt19937_64& random) {
         // Replays start after index 400000 and go back less than 150000, so they ask for ids from
         // after the jump.
         const std::uint64_t jumped = index < 150000 ? index + 1 : (std::uint64_t{1} << 40) + index;
         return index > 400000 && random() % 10 == 0 ? jumped - random() % 150000 : jumped; }},
      // A key just past the bitmap's reach goes to the set; the ids rise past it while it is in the window.
      {"an id far above, reached while still held", [](std::uint64_t index, std::mt19937_64&) {
         // Index 5000 yields the key that index 136074 reaches in the normal run. That is 131074
         // keys later, inside the window, so the second must be reported as known.
         return 32 * (index % 10000 == 5000 ? index + 131074 : index) + 32; }},
      {"hashed", [&](std::uint64_t, std::mt19937_64& random) { return hashed(random); }},
      {"hashed among ids", [&](std::uint64_t index, std::mt19937_64& random) {
         return random() % 4 == 0 ? hashed(random) : index + 1; }},
      {"hashed first, then ids", [&](std::uint64_t index, std::mt19937_64& random) {
         return index < 1000 ? hashed(random) : index + 1; }},
  };
  for (const auto& pattern : patterns) {
    SCOPED_TRACE(pattern.name);
    // A fresh generator with a fixed seed makes each pattern repeatable and independent of the
    // ones before it.
    std::mt19937_64 random(5);
    DedupWindow window;
    // The model is a queue for age and a set for lookup. Both must hold the same keys, so a key
    // enters and leaves them together.
    std::deque<std::uint64_t> ring;
    std::unordered_set<std::uint64_t> held;
    std::size_t mismatches = 0;
    // Two windows and 50000 more keys, so the window fills and then turns over completely.
    for (std::uint64_t index = 0; index < 2 * dedup_window_keys + 50000; ++index) {
      const auto key = pattern.key(index, random);
      // Looked up before the key is added, since afterwards it would always be found.
      const bool fresh = !held.contains(key);
      if (fresh) {
        ring.push_back(key);
        held.insert(key);
        if (ring.size() > dedup_window_keys) {
          // The set entry goes first because the queue's front still names the key to erase.
          held.erase(ring.front());
          ring.pop_front();
        }
      }
      // Mismatches are counted and checked once at the end, so a broken window gives one failure
      // per pattern instead of many thousands.
      mismatches += window.remember(key) != fresh ? 1 : 0;
    }
    EXPECT_EQ(mismatches, 0U);
    EXPECT_EQ(window.size(), held.size());
  }
}

TEST(FlowStateIngest, RefusesPricesAndSizesThatWouldPoisonSums) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  FlowState state(0.1);
  // NaN, infinity, zero and a negative are each tried as price and as size. NaN compares false
  // with every number, so a plain test for values at or below zero would let it in, and one NaN
  // turns a running sum into NaN for good.
  for (const auto& [px, sz] : {std::pair{nan, 1.0}, {1.0, nan}, {inf, 1.0}, {1.0, inf}, {0.0, 1.0}, {1.0, 0.0},
                               {-1.0, 1.0}, {1.0, -2.0}}) {
    SCOPED_TRACE(testing::Message() << px << " x " << sz);
    EXPECT_FALSE(state.ingest(trade_at(1, px, sz, buy)));
  }
  EXPECT_TRUE(state.minutes().empty());
  // Refused trades must not move the start of the held data either.
  EXPECT_EQ(state.first_ts(), nothing_held_ts);
  EXPECT_EQ(state.buffer_start(), 0);
  // The refused trades did not take the key of the valid one.
  EXPECT_TRUE(state.ingest(trade_at(1, 1, 1, buy)));
}

// The order of ingestion matters: an older trade arrives later and moves the open back, and of two
// trades at the same closing time the later arrival sets the close.
TEST(FlowStateIngest, MinutesCandlesCellsAndStatistics) {
  FlowState state(0.5);
  state.set_primary(types::source_id(VenueId::binance, false));
  const std::int64_t noon = day0 + 12 * hour_ms;
  ASSERT_TRUE(state.ingest(trade_at(noon + 59999, 100.25, 1, buy)));      // 12:00:59.999
  ASSERT_TRUE(state.ingest(trade_at(noon + 60000, 100.2, 2, sell)));      // 12:01:00.000
  ASSERT_TRUE(state.ingest(trade_at(noon + 10, 99, 3, sell)));            // older: becomes the open
  ASSERT_TRUE(state.ingest(trade_at(noon + 59999, 101, 0.5, buy, VenueId::binance, false, 9)));  // same close time
  ASSERT_TRUE(state.ingest(trade_at(noon + 20, 105, 1, buy, VenueId::bybit)));         // perp candle only
  ASSERT_TRUE(state.ingest(trade_at(noon + 30, 90, 4, sell, VenueId::binance, true)));  // spot: no candle
  ASSERT_TRUE(state.ingest(trade_at(-1, 1, 1, buy, VenueId::okx, true)));

  // Time -1 is floored to the minute at -60000, which makes three minutes with the two from noon
  // on.
  ASSERT_EQ(state.minutes().size(), 3U);
  const auto& spot_only = state.minutes().at(-60000);
  EXPECT_FALSE(spot_only.primary_candle);
  EXPECT_FALSE(spot_only.perp_candle);

  const auto& first = state.minutes().at(noon);
  EXPECT_EQ(first.primary_candle, (MinuteCandle{99, noon + 10, 101, 99, 101, noon + 59999}));
  // The perp candle also takes bybit's 105 as its high. Its open stays at 99, because bybit traded
  // at noon + 20, after the trade at noon + 10.
  EXPECT_EQ(first.perp_candle, (MinuteCandle{99, noon + 10, 105, 99, 101, noon + 59999}));
  ASSERT_EQ(first.sources.size(), 3U);
  // Source 0 bought 1 + 0.5 and sold 3. The bought value is 100.25 plus 101 x 0.5, the sold value
  // 99 x 3 = 297.
  EXPECT_EQ(first.sources[0], (SourceStats{0, 1.5, 3, 100.25 + 50.5, 297, 297, 3}));
  // Sources stand in the order of their first trade in the minute, not by number: 0, 2, then 1.
  EXPECT_EQ(first.sources[1].source, 2);
  EXPECT_EQ(first.sources[2], (SourceStats{1, 0, 4, 0, 360, 360, 1}));
  // Tick 0.5: 100.25 is 200.5 ticks, rounded away from zero to 201.
  const CellVolume* cell = first.cells.find(cell_key(0, 201));
  ASSERT_NE(cell, nullptr);
  // The buy at 101 falls in row 202, so this cell holds the first trade alone.
  EXPECT_EQ(cell->buy, 1.0F);
  EXPECT_EQ(cell->sell, 0.0F);
  const auto& second = state.minutes().at(noon + 60000);
  EXPECT_NE(second.cells.find(cell_key(0, 200)), nullptr);  // 100.2 is 200.4 ticks

  // The earliest trade's exact time, not the start of its minute.
  EXPECT_EQ(state.first_ts(), -1);
  // The newest time wins over the latest arrival, which for source 0 was at noon + 59999.
  EXPECT_EQ(state.last_trade_ts(0), noon + 60000);
  EXPECT_EQ(state.last_trade_id(0), 9);
}

TEST(FlowStateIngest, TickNotAboveZeroIsOneCent) {
  // NaN is not above zero either, so it takes the default as well.
  for (const double tick : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(FlowState(tick).tick(), 0.01);
  }
  EXPECT_EQ(FlowState(0.25).tick(), 0.25);
}

TEST(FlowStateIngest, RowsBeyond48BitsWrapAndReadBackSignExtended) {
  EXPECT_EQ(cell_row(cell_key(5, -3)), -3);
  EXPECT_EQ(cell_source(cell_key(5, -3)), 5);
  EXPECT_EQ(cell_row(cell_key(15, (std::int64_t{1} << 47) - 1)), (std::int64_t{1} << 47) - 1);
  // Row 2^47 is one past the largest that fits in 48 signed bits and comes back as the smallest.
  // Callers get a wrong row then, but the source bits above it stay intact.
  EXPECT_EQ(cell_row(cell_key(0, std::int64_t{1} << 47)), -(std::int64_t{1} << 47));
  // The quotient, about 1e302, is clamped first, since converting a double that does not fit an
  // integer is undefined in C++.
  EXPECT_EQ(types::tick_row(1e300, 0.01), std::numeric_limits<std::int64_t>::max());
  FlowState state(1e-300);
  EXPECT_TRUE(state.ingest(trade_at(0, 1e300, 1, buy)));  // saturated, then wrapped: stored, no crash
}

TEST(FlowStatePrune, DropsEarlierMinutesAndRaisesTheBufferStart) {
  FlowState state(1);
  state.ingest(trade_at(30000, 10, 1, buy));
  state.ingest(trade_at(125000, 10, 1, buy));
  state.prune(60000);
  ASSERT_EQ(state.minutes().size(), 1U);
  // After a prune the held data starts at the first minute left, 120000, and not at its first
  // trade, 125000.
  EXPECT_EQ(state.first_ts(), 120000);
  state.ingest(trade_at(125001, 11, 1, buy));  // the remembered minute must not outlive the prune
  EXPECT_EQ(state.minutes().at(120000).sources[0].trades, 2U);
  state.prune(1000000);
  EXPECT_TRUE(state.minutes().empty());
  EXPECT_EQ(state.first_ts(), nothing_held_ts);
  state.ingest(trade_at(2000000, 10, 1, buy));
  // An emptied store begins again at the new trade's own time.
  EXPECT_EQ(state.first_ts(), 2000000);
}

// Bars of several days are counted from Monday 1970-01-05, day 4. Three-day bars therefore start
// on days 4, 1 and -2, which is why time 0 belongs to the bar at -172800000. Hours and minutes
// divide a day evenly, so this anchor does not shift them.
TEST(BucketStart, Table) {
  struct Case {
    const char* name;
    std::int64_t t;
    std::int64_t tf;
    std::int64_t want;
  };
  constexpr std::int64_t week = 604800000;
  const Case cases[] = {
      {"sunday night falls in the week from monday", 863940000, week, 345600000},  // 1970-01-11 23:59
      {"two weeks count from the first monday", 345600000 + week, 2 * week, 345600000},
      {"three days at zero", 0, 259200000, -172800000},
      {"three days from 1970-01-02", 86400000, 259200000, 86400000},
      {"hour", day0 + 5 * hour_ms + 1234, hour_ms, day0 + 5 * hour_ms},
      {"negative time floors", -1, minute_ms, -60000},
      {"minute edge below", day0 + 59999, minute_ms, day0},
      {"minute edge", day0 + 60000, minute_ms, day0 + 60000},
      {"lowest time saturates", std::numeric_limits<std::int64_t>::min(), week, std::numeric_limits<std::int64_t>::min()},
      {"highest time", std::numeric_limits<std::int64_t>::max(), minute_ms,
       std::numeric_limits<std::int64_t>::max() - std::numeric_limits<std::int64_t>::max() % minute_ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bucket_start(c.t, c.tf), c.want);
  }
}

TEST(ChartBarMs, RefusesBeforeAnyArithmetic) {
  constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
  constexpr auto highest = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(chart_bar_ms(5, 1, 0, 1), 300000);
  // The longest bar is four years of 365 days. The full time range passes too, so from and to may
  // be compared but not subtracted, which would overflow.
  EXPECT_EQ(chart_bar_ms(4 * 525600, 1, lowest, highest), max_bar_ms);
  // The huge timeframes would overflow when turned into milliseconds, so the limit has to be
  // checked before multiplying. A group of 0 is refused here, although bucket_trades takes it.
  for (const auto& [tf_min, group, from, to] :
       {std::tuple{0L, 1L, 0L, 1L}, {-5, 1, 0, 1}, {4 * 525600 + 1, 1, 0, 1}, {highest, 1, 0, 1},
        {lowest, 1, 0, 1}, {1, 0, 0, 1}, {1, -1, 0, 1}, {1, 1, 2, 1}}) {
    SCOPED_TRACE(testing::Message() << tf_min << " " << group << " " << from << " " << to);
    EXPECT_EQ(chart_bar_ms(tf_min, group, from, to), std::unexpected(std::string("bad timeframe or row size")));
  }
}

TEST(MinuteReaders, TotalsAndCounts) {
  FlowState state(1);
  state.ingest(trade_at(60000, 10, 2, buy));
  state.ingest(trade_at(60001, 10, 1, sell, VenueId::bybit));
  state.ingest(trade_at(180000, 20, 1, sell));
  state.ingest(trade_at(180001, 20, 3, buy, VenueId::binance, true));
  // From 60001 still counts the whole minute at 60000, including the buy before it, while the
  // minute at the end of the range stays out.
  EXPECT_EQ(flow::minute_totals(state, 60001, 180000, types::all_mask), (flow::MinuteTotals{2, 1, 20, 10}));
  EXPECT_EQ(flow::minute_totals(state, 0, 240000, 1), (flow::MinuteTotals{2, 1, 20, 20}));
  EXPECT_EQ(flow::minute_totals(state, 240000, 0, types::all_mask), flow::MinuteTotals{});
  // Source 0 is read for four minutes starting at 60000. It trades in the first and third; the
  // spot buy at 180001 belongs to source 1.
  EXPECT_EQ(flow::minute_counts(state, 0, 60000, 4), (std::vector<std::uint32_t>{1, 0, 1, 0}));
  // A start that is off the minute edge matches no stored minute, so the counts are zeros rather
  // than rounded to the nearest minute.
  EXPECT_EQ(flow::minute_counts(state, 0, 60001, 3), (std::vector<std::uint32_t>{0, 0, 0}));
  EXPECT_TRUE(flow::minute_counts(state, 0, 60000, -1).empty());
}

TEST(TapeRows, SixValuesPerTrade) {
  const types::Trade trades[] = {trade_at(5, 100, 2, sell, VenueId::okx, true),
                                 trade_at(6, std::numeric_limits<double>::quiet_NaN(), 1, buy)};
  // The values are time, price, size, 1 for a buy or 0 for a sell, source, and price times size.
  // The side flag is the reverse of the stored one, where buy is 0. NaN has no JSON form and
  // becomes null, in the product as well.
  EXPECT_EQ(types::write_json(flow::rows_to_json(trades)), "[[5,100.0,2.0,0,5,200.0],[6,null,1.0,1,0,null]]");
}

}  // namespace
}  // namespace kestrune::aggregate
