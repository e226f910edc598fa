/*
 * Exercises the store's reads and writes for candle ranges, funding, open interest, liquidations,
 * key-value entries and the feed, and a prune that fails. Each test opens a store on its own new
 * file and mostly writes through the store's methods. Plain SQL steps in for bulk rows and for
 * states those methods would not leave behind, such as touching ranges or a dropped table. The
 * expected values pin down the edges: which end of a range counts, what a limit keeps, and whether
 * a second write replaces the first.
 */
#include "store/store.hpp"
#include "store_fixture.hpp"

namespace kestrune::store::testing {
namespace {

using types::FundingPoint;
using types::OiPoint;
using types::VenueId;

using QueriesTest = StoreTest;

// Ranges merge when they share an end value. 0..100, 101..199 and 200..300 stay three rows, since
// 100 and 101 differ. Adding 100..200 meets the first at 100 and the last at 200 and covers the
// middle one, so one row 0..300 is left.
TEST_F(QueriesTest, CandleRangesMergeWhenTheyTouch) {
  auto store = open();
  // Reads the rows themselves over a raw connection, as has_candle_range could not tell merged
  // ranges from separate ones.
  auto ranges = [&] {
    std::vector<std::pair<std::int64_t, std::int64_t>> rows;
    auto db = raw_connection(db_path());
    SQLite::Statement query(db, "SELECT a,b FROM candle_ranges WHERE sym='s' AND ivl='1m' ORDER BY a");
    while (query.executeStep()) {
      rows.emplace_back(query.getColumn(0).getInt64(), query.getColumn(1).getInt64());
    }
    return rows;
  };
  store->add_candle_range("s", "1m", 0, 100);
  store->add_candle_range("s", "1m", 200, 300);
  store->add_candle_range("s", "1m", 101, 199);  // touches neither end
  EXPECT_EQ(ranges().size(), 3U);
  store->add_candle_range("s", "1m", 100, 200);
  using Range = std::pair<std::int64_t, std::int64_t>;
  EXPECT_EQ(ranges(), (std::vector<Range>{{0, 300}}));
  // Merging must stay within one symbol. If it did not, 0..1000 would swallow the 0..300 row of
  // "s" and the list would come back empty.
  store->add_candle_range("other", "1m", 0, 1000);
  EXPECT_EQ(ranges(), (std::vector<Range>{{0, 300}}));

  struct Case {
    const char* name;
    std::vector<Range> stored;
    bool want;
  };
  // The question is 10..20 each time. 0..20 holds it, so an equal end is enough. 0..15 and 15..30
  // cover it between them, but no single row does.
  const Case cases[] = {
      {"one range holds it", {{0, 20}}, true},
      {"two ranges together only", {{0, 15}, {15, 30}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM candle_ranges");
    for (const auto& [a, b] : c.stored) {
      // Inserted by SQL because add_candle_range would join 0..15 and 15..30 at 15, and the second
      // case could not be set up.
      exec(fmt::format("INSERT INTO candle_ranges VALUES('s','1m',{},{})", a, b));
    }
    EXPECT_EQ(store->has_candle_range("s", "1m", 10, 20), c.want);
  }
}

TEST_F(QueriesTest, FundingSaveReplacesBatchKeeps) {
  auto store = open();
  const FundingPoint first{.ts = 1000,
                           .exchange = VenueId::bybit,
                           .symbol = "BTCUSDT",
                           .rate = 0.0001,
                           .next_ts = 2000,
                           .predicted = 0.0002,
                           .interval_h = 8,
                           .mark = 50000,
                           .index = 49990};
  // Same time, venue and symbol as the first point, so both claim the same row; rate and predicted
  // differ to show which write won.
  auto second = first;
  second.rate = 0.0005;
  second.predicted.reset();
  store->save_funding(first);
  // One point that is already stored and one that is new: the first must be passed over without
  // costing the second its place.
  const std::vector<FundingPoint> batch{second, FundingPoint{.ts = 3000, .symbol = "BTCUSDT", .rate = 0.1}};
  store->insert_funding_batch(batch);
  auto loaded = store->load_funding("BTCUSDT", 0);
  ASSERT_EQ(loaded.size(), 2U);
  EXPECT_EQ(loaded[0].rate, 0.0001);
  EXPECT_EQ(loaded[0].predicted, 0.0002);
  EXPECT_EQ(loaded[0].exchange, VenueId::bybit);
  EXPECT_EQ(loaded[0].index, 0.0);  // the index price is not kept
  EXPECT_EQ(loaded[1].ts, 3000);
  store->save_funding(second);
  loaded = store->load_funding("BTCUSDT", 0);
  EXPECT_EQ(loaded[0].rate, 0.0005);
  // The replacement has no prediction, so the old 0.0002 must be gone. An update that skipped
  // absent values would leave it behind.
  EXPECT_EQ(loaded[0].predicted, std::nullopt);
}

TEST_F(QueriesTest, OiBatchSkipsEmptyPoints) {
  auto store = open();
  const std::vector<OiPoint> points{
      {.ts = 300000, .exchange = VenueId::binance, .symbol = "BTCUSDT", .usd = 10, .base = 1},
      {.ts = 600000, .exchange = VenueId::binance, .symbol = "BTCUSDT", .usd = 10, .base = 0},
      {.ts = 900000, .exchange = VenueId::okx, .symbol = "BTCUSDT", .usd = 20, .base = 2},
  };
  // The middle point has base 0 and must not come back, while its neighbours from the same batch
  // do.
  store->save_oi_batch(points);
  // The single save follows the same rule: usd -1 is as empty as base 0, so this point does not
  // show up below either.
  store->save_oi({.ts = 1200000, .symbol = "BTCUSDT", .usd = -1, .base = 1});
  const auto loaded = store->load_oi("BTCUSDT", 0);
  ASSERT_EQ(loaded.size(), 2U);
  EXPECT_EQ(loaded[0].ts, 300000);
  EXPECT_EQ(loaded[1].exchange, VenueId::okx);
  EXPECT_EQ(loaded[1].symbol, "BTCUSDT");
}

TEST_F(QueriesTest, LiquidationsReturnTheOldestTwentyThousand) {
  auto store = open();
  // x runs from 0 to 24999 and ts is 100000-x, so the rows cover 75001 to 100000 and go in newest
  // first. Ascending order must therefore come from ts, not from the order of insertion. The
  // oldest 20000 end at 75001+19999 = 95000.
  exec(
      "WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x+1 FROM n WHERE x<24999) "
      "INSERT INTO liqs(ts,sym,side,px,qty,usd,ex) SELECT 100000-x, 'BTCUSDT', x%3, 10, 2, 20, 0 FROM n");
  const auto rows = store->load_liquidations("BTCUSDT", 0);
  ASSERT_EQ(rows.size(), 20000U);
  EXPECT_EQ(rows.front().ts, 75001);
  EXPECT_EQ(rows.back().ts, 95000);
  store->insert_liquidation(1, "ETHUSDT", 1, 3000, 0.5);
  const auto eth = store->load_liquidations("ETHUSDT", 0);
  ASSERT_EQ(eth.size(), 1U);
  // The value in usd is not passed in: it is worked out as 3000*0.5 = 1500.
  EXPECT_EQ(eth[0], (LiqRow{.ts = 1, .px = 3000, .qty = 0.5, .side = true, .usd = 1500}));
}

TEST_F(QueriesTest, KvListUsesLikeAndKeysRoundTrip) {
  auto store = open();
  // "cg:char" is shorter than each "cg" prefix below and must match none. "cgXchart:c" can match
  // only where "_" stands for the X.
  for (const char* key : {"cg:chart:a", "CG:CHART:b", "cgXchart:c", "cg:chart", "x'\"y", "cg:char"}) {
    store->kv_set(key, std::string("v-") + key);
  }
  using Entry = std::pair<std::string, std::string>;
  struct Case {
    const char* prefix;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"cg:chart:", {"CG:CHART:b", "cg:chart:a"}},                           // ASCII case ignored
      {"cg_chart", {"CG:CHART:b", "cg:chart", "cg:chart:a", "cgXchart:c"}},  // "_" matches any character
      {"x'\"", {"x'\"y"}},                                                   // quotes are bound, not spliced
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    std::vector<std::string> keys;
    for (const Entry& entry : store->kv_list(c.prefix)) {
      // Each value carries its key as written, so this shows that pairs stay together and that
      // matching without case does not change the key returned.
      EXPECT_EQ(entry.second, "v-" + entry.first);
      keys.push_back(entry.first);
    }
    // Keys come back in byte order: capitals sort before small letters, and ":" before "X".
    EXPECT_EQ(keys, c.keys);
  }
  EXPECT_EQ(store->kv_get("x'\"y"), "v-x'\"y");
  store->kv_del("x'\"y");
  EXPECT_EQ(store->kv_get("x'\"y"), std::nullopt);
  EXPECT_EQ(store->kv_get("missing"), std::nullopt);
}

TEST_F(QueriesTest, FeedFilterKeepsRowsWithoutExcludeOrWithUnless) {
  auto store = open();
  store->insert_feed(1, "alerts", "BTCUSDT", R"({"kind":"wall","sev":"low"})");
  store->insert_feed(2, "alerts", "BTCUSDT", R"({"kind":"wall","sev":"high"})");
  store->insert_feed(3, "alerts", "BTCUSDT", R"({"kind":"flow","sev":"low"})");
  store->insert_feed(4, "alerts", "ETHUSDT", R"({"kind":"flow"})");
  const auto filtered =
      store->feed_for_symbol("alerts", "BTCUSDT", FeedFilter{.exclude = "wall", .unless = "high"}, 10);
  // Row 1 has "wall" without "high" and is dropped; row 2 has both and stays; row 3 has no "wall"
  // and stays. Row 4 belongs to another symbol. The newest comes first.
  EXPECT_EQ(filtered, (std::vector<std::string>{R"({"kind":"flow","sev":"low"})", R"({"kind":"wall","sev":"high"})"}));
  EXPECT_EQ(store->feed_for_symbol("alerts", "BTCUSDT", std::nullopt, 10).size(), 3U);
  EXPECT_EQ(store->recent_feed("alerts", 2, 2).size(), 2U);
  // All four rows lie within 1 to 4, so a count of 3 means that one of the two ends is outside the
  // range.
  EXPECT_EQ(store->count_feed("alerts", 1, 4), 3);
  const auto rows = store->feed_rows_since("alerts", 4);
  ASSERT_EQ(rows.size(), 1U);
  // The first member of each pair from feed_rows_since is the handle by which update and delete
  // find the row.
  store->update_feed_row(rows[0].first, "{}");
  EXPECT_EQ(store->feed_range("alerts", "ETHUSDT", 0, 10), std::vector<std::string>{"{}"});
  store->delete_feed_row(rows[0].first);
  EXPECT_EQ(store->count_feed("alerts", 0, 10), 3);
  // Rows 1, 2 and 3 are left by now. A prune that also took the row at time 2 would leave only
  // one.
  store->prune_feed(2);
  EXPECT_EQ(store->count_feed("alerts", 0, 10), 2);
}

TEST_F(QueriesTest, PruneStopsAtTheFirstFailingDelete) {
  auto store = open();
  store->save_oi({.ts = 300000, .symbol = "BTCUSDT", .usd = 1, .base = 1});
  // Dropped over the raw connection while the store is open, so the store meets the missing table
  // only when it prunes.
  exec("DROP TABLE trades");
  const auto pruned = store->prune(1000000, 1000000, 1000000);
  ASSERT_FALSE(pruned.has_value());
  EXPECT_EQ(pruned.error(), "no such table: trades");
  // The row at 300000 lies below the 1000000 given for all three arguments, so a prune that
  // carried on after the failure could have deleted it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM oi"), 1);
}

}  // namespace
}  // namespace kestrune::store::testing
