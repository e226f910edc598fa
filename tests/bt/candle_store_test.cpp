/*
 * Runs the candle store against a SQLite database, checking which bars come back for a time range
 * and which are kept in candles_tf. Minutes go in through store_1m_candles, coverage records which
 * spans are complete, and load_tf_candles folds the minutes into wider bars, caching those that
 * are whole and covered. Storing further minutes drops folded bars that may contain them. Within a
 * test the steps share one database, so later expectations rest on rows left by earlier steps.
 */
#include "bt/db/candle_store.hpp"

#include "bt/db/coverage.hpp"
#include "bt/db/tf_cache.hpp"
#include "db_fixture.hpp"

namespace kestrune::bt::db::testing {
namespace {

// Both widths are in milliseconds; store_five is the default timeframe of the fixture's helpers.
constexpr std::int64_t store_hour = 3600000;
constexpr std::int64_t store_five = 300000;

// With three trades in each minute, a fold's trade count tells how many minutes went into it: 15
// is a whole five-minute bar, 6 is two minutes.
Candle flat_minute(std::int64_t open_time, double price = 100) {
  return {.open_time = open_time, .o = price, .h = price + 1, .l = price - 1, .c = price, .volume = 1,
          .quote_volume = price, .taker_buy_base = 0.5, .taker_buy_quote = price / 2, .trades = 3};
}

// Minutes [from, to), each priced by its index so folds are told apart.
std::vector<Candle> minutes_between(std::int64_t from, std::int64_t to) {
  std::vector<Candle> out;
  for (auto t = from; t < to; t += minute_ms) {
    // The index counts from the given start, not from time zero: the first minute closes at 100
    // and the tenth at 109, whatever the start.
    out.push_back(flat_minute(t, 100 + static_cast<double>((t - from) / minute_ms)));
  }
  return out;
}

std::vector<std::int64_t> open_times(const std::vector<Candle>& bars) {
  std::vector<std::int64_t> out;
  for (const auto& bar : bars) {
    out.push_back(bar.open_time);
  }
  return out;
}

class CandleStore : public ReplayDb {
protected:
  // With covered false the minutes are stored but their span is not recorded as complete, which is
  // enough to be served but not to be cached.
  void store_minutes(std::int64_t from, std::int64_t to, bool covered = true) {
    ASSERT_TRUE(store_1m_candles(conn(), "BTCUSDT", "binance", minutes_between(from, to)));
    if (covered) {
      ASSERT_TRUE(add_coverage(conn(), "BTCUSDT", "binance", from, to));
    }
  }
  // A failed load is recorded as a test failure and reads as an empty list, so the calling test
  // carries on.
  std::vector<Candle> tf(std::int64_t from, std::int64_t to, std::int64_t tf_ms = store_five) {
    auto bars = load_tf_candles(conn(), "BTCUSDT", "binance", from, to, tf_ms);
    EXPECT_TRUE(bars) << bars.error();
    return bars.value_or(std::vector<Candle>{});
  }
  std::vector<std::int64_t> cached(std::int64_t tf_ms = store_five) {
    std::vector<std::int64_t> out;
    // Origin is not filtered, so bars stored through store_tf_candles are listed beside the folded
    // ones.
    SQLite::Statement query(db(), "SELECT open_time FROM candles_tf WHERE tf=?1 ORDER BY open_time");
    query.bind(1, tf_ms);
    while (query.executeStep()) {
      out.push_back(query.getColumn(0).getInt64());
    }
    return out;
  }
};

TEST_F(CandleStore, MinuteReadsStopAtWhatClosedByTheirEnd) {
  store_minutes(0, 5 * minute_ms);
  struct Case {
    std::int64_t from;
    std::int64_t to;
    std::vector<std::int64_t> closed;   // load_1m_candles
    std::vector<std::int64_t> between;  // load_1m_candles_between
    std::optional<double> last_close;   // last_1m_close_before(to)
  };
  // A minute has closed once its open time plus 60000 is at most the end. For an end of 120000 the
  // minute at 60000 counts, and its close is 101; the minute at 120000 has merely opened, so just
  // the between read, which includes both ends, returns it.
  const Case cases[] = {
      {0, 2 * minute_ms, {0, 60000}, {0, 60000, 120000}, 101},
      {60000, 60000, {}, {60000}, 100},
      {0, 59999, {}, {0}, std::nullopt},
      {240000, 600000, {240000}, {240000}, 104},
  };
  for (const auto& c : cases) {
    auto closed = load_1m_candles(conn(), "BTCUSDT", "binance", c.from, c.to);
    auto between = load_1m_candles_between(conn(), "BTCUSDT", "binance", c.from, c.to);
    auto last = last_1m_close_before(conn(), "BTCUSDT", "binance", c.to);
    // This checks that the queries succeeded. With nothing closed yet, last still succeeds and
    // holds an empty optional, as the 59999 case expects.
    ASSERT_TRUE(closed && between && last);
    EXPECT_EQ(open_times(*closed), c.closed) << c.from << ".." << c.to;
    EXPECT_EQ(open_times(*between), c.between) << c.from << ".." << c.to;
    EXPECT_EQ(*last, c.last_close) << c.to;
  }
  EXPECT_EQ((*load_1m_candles(conn(), "BTCUSDT", "binance", 0, minute_ms))[0], minutes_between(0, minute_ms)[0]);
}

// The lower edge is open because a bar of at most a day that opened at t1 - 1 day has ended by t1
// and cannot hold that minute. The upper edge is closed because a bar opening at t2 does hold the
// minute at t2.
TEST_F(CandleStore, StoringMinutesDropsOnlyTheFoldedBarsThatMayHoldThem) {
  const std::int64_t t1 = 10 * day_ms;
  const std::int64_t t2 = t1 + store_hour;
  const auto bar = flat_minute(0);
  // Folded bars just outside and inside (t1 - 1 day, t2], and an exchange bar inside.
  for (const auto open_time : {t1 - day_ms, t1 - day_ms + store_five, t1, t2, t2 + store_five}) {
    auto at = bar;
    at.open_time = open_time;
    ASSERT_TRUE(insert_cached_tf_bars(conn(), {&at, 1}, std::vector<TimeRange>{{open_time, open_time + store_five}},
                                      "BTCUSDT", "binance", store_five));
  }
  auto exchange = bar;
  exchange.open_time = t1 + store_five;
  ASSERT_TRUE(store_tf_candles(conn(), "BTCUSDT", "binance", store_five, {&exchange, 1}));
  ASSERT_TRUE(store_1m_candles(conn(), "BTCUSDT", "binance", std::vector<Candle>{flat_minute(t1), flat_minute(t2)}));
  EXPECT_EQ(cached(), (std::vector<std::int64_t>{t1 - day_ms, t1 + store_five, t2 + store_five}));
  // Here count reads a column's value rather than a number of rows: the surviving bar carries
  // origin 1, as written by store_tf_candles.
  EXPECT_EQ(count("SELECT origin FROM candles_tf WHERE open_time=" + std::to_string(t1 + store_five)), 1);
}

TEST_F(CandleStore, AFailingRowStoresNothingOfTheBatch) {
  db().exec("CREATE TEMP TRIGGER third_fails BEFORE INSERT ON main.candles_1m WHEN NEW.open_time=120000 "
            "BEGIN SELECT RAISE(ABORT, 'injected fault'); END");
  // The batch lists minutes 0 and 60000 ahead of the failing 120000, so an empty table afterwards
  // means that no part of the batch outlives the error.
  auto stored = store_1m_candles(conn(), "BTCUSDT", "binance", minutes_between(0, 5 * minute_ms));
  ASSERT_FALSE(stored);
  EXPECT_NE(stored.error().find("injected fault"), std::string::npos);
  EXPECT_EQ(count("SELECT COUNT(*) FROM candles_1m"), 0);
  // The connection is usable afterwards: no transaction was left open.
  EXPECT_TRUE(store_1m_candles(conn(), "BTCUSDT", "binance", minutes_between(0, minute_ms)));
  EXPECT_EQ(count("SELECT COUNT(*) FROM candles_1m"), 1);
}

TEST_F(CandleStore, TimeframeLoadsServeWholeBarsAndOneUnfinished) {
  store_minutes(0, 2 * store_hour);
  struct Case {
    const char* name;
    std::int64_t from;
    std::int64_t to;
    std::vector<std::int64_t> bars;
    double last_close;
    std::int64_t last_trades;
  };
  // The cases share one cache and their order matters. The third caches the whole bar at 600000,
  // yet the fourth, ending at 720000, must still give that bar with minutes 10 and 11 alone: close
  // 111 and 6 trades, not the cached 15.
  const Case cases[] = {
      {"to on a bar boundary gives no unfinished bar", 0, 2 * store_five, {0, store_five}, 109, 15},
      {"one minute past it gives a one-minute bar", 0, 2 * store_five + minute_ms, {0, store_five, 2 * store_five}, 110, 3},
      {"an unaligned from starts at its bar", store_five + 2 * minute_ms, 3 * store_five, {store_five, 2 * store_five}, 114, 15},
      {"from at the cut gives only the unfinished bar", 2 * store_five, 2 * store_five + 2 * minute_ms, {2 * store_five}, 111, 6},
  };
  for (const auto& c : cases) {
    const auto bars = tf(c.from, c.to);
    ASSERT_EQ(open_times(bars), c.bars) << c.name;
    EXPECT_EQ(bars.back().c, c.last_close) << c.name;
    EXPECT_EQ(bars.back().trades, c.last_trades) << c.name;
  }
  // Only whole bars were cached, none of them partly folded.
  EXPECT_EQ(cached(), (std::vector<std::int64_t>{0, store_five, 2 * store_five}));
  EXPECT_EQ(count("SELECT trades FROM candles_tf WHERE open_time=300000"), 15);
}

TEST_F(CandleStore, OnlyWholeCoveredBarsAreCached) {
  store_minutes(0, 7 * minute_ms, /*covered=*/false);
  EXPECT_EQ(open_times(tf(0, 2 * store_five)), (std::vector<std::int64_t>{0, store_five}));
  EXPECT_TRUE(cached().empty()) << "no coverage, nothing cached";
  // Coverage over the first bar and two minutes of the second: the straddling bar is served, not cached.
  ASSERT_TRUE(add_coverage(conn(), "BTCUSDT", "binance", 0, 7 * minute_ms));
  EXPECT_EQ(open_times(tf(0, 2 * store_five)), (std::vector<std::int64_t>{0, store_five}));
  EXPECT_EQ(cached(), (std::vector<std::int64_t>{0}));
  // This adds coverage from 420000 to 600000, adjoining the earlier span. The bar at 300000 lies
  // across the seam, so it counts as covered only when both spans are taken together.
  store_minutes(7 * minute_ms, 2 * store_five);
  EXPECT_EQ(tf(0, 2 * store_five).back().trades, 15);
  EXPECT_EQ(cached(), (std::vector<std::int64_t>{0, store_five}));
}

TEST_F(CandleStore, ACachedBarIsReadNotFoldedAgain) {
  store_minutes(0, 2 * store_five);
  // This first load fills the cache. The minute at 240000 is the last of the first bar, so folding
  // again after the update would change that bar's close from 104 to 1.
  const auto first = tf(0, 2 * store_five);
  // A changed minute under a cached bar, written behind the store's back, shows the bar comes from the cache.
  db().exec("UPDATE candles_1m SET c=1 WHERE open_time=240000");
  EXPECT_EQ(tf(0, 2 * store_five), first);
}

TEST_F(CandleStore, AFailingCacheWriteFailsTheLoadAndKeepsNothing) {
  store_minutes(0, 3 * store_five);
  db().exec("CREATE TEMP TRIGGER second_bar_fails BEFORE INSERT ON main.candles_tf WHEN NEW.open_time=300000 "
            "BEGIN SELECT RAISE(ABORT, 'injected fault'); END");
  // The fault hits the second of three bars. The load returns the error instead of serving
  // uncached bars, and the first bar must not stay behind in the cache.
  auto bars = load_tf_candles(conn(), "BTCUSDT", "binance", 0, 3 * store_five, store_five);
  ASSERT_FALSE(bars);
  EXPECT_NE(bars.error().find("injected fault"), std::string::npos);
  EXPECT_TRUE(cached().empty());
  db().exec("DROP TRIGGER second_bar_fails");
  EXPECT_EQ(open_times(tf(0, 3 * store_five)), (std::vector<std::int64_t>{0, store_five, 2 * store_five}));
}

TEST(TfCacheRanges, MissingBarRangesJoinConsecutiveBars) {
  struct Case {
    std::unordered_set<std::int64_t> cached;
    std::int64_t from;
    std::vector<TimeRange> missing;
  };
  // A start inside a bar is rounded down to that bar's opening, so 300001 gives a range from
  // 300000. A cached bar splits the missing span in two, and a full cache leaves no ranges.
  const Case cases[] = {
      {{}, 0, {{0, 4 * store_five}}},
      {{0, store_five, 2 * store_five, 3 * store_five}, 0, {}},
      {{store_five}, 0, {{0, store_five}, {2 * store_five, 4 * store_five}}},
      {{}, store_five + 1, {{store_five, 4 * store_five}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(missing_bar_ranges(c.cached, c.from, 4 * store_five, store_five), c.missing);
  }
}

TEST_F(CandleStore, DailyReadsTakeTheDaysThatEndedBy) {
  const std::vector<DailyCandle> days = {{0, 10, 1, 5, 100}, {day_ms, 30, 2, 6, 200}, {2 * day_ms, 20, 3, 7, 300}};
  ASSERT_TRUE(store_1d_candles(conn(), "BTCUSDT", "binance_1d", days));
  struct Case {
    std::int64_t t;
    std::int64_t n;
    std::vector<DailyCandle> before;
    std::optional<double> high;
  };
  // A day counts once it has ended: the one opening at day_ms is in at 2 * day_ms and out one
  // millisecond earlier. The limit n keeps the latest days, still in ascending order.
  const Case cases[] = {
      {2 * day_ms, 10, {days[0], days[1]}, 30},
      {2 * day_ms - 1, 10, {days[0]}, 10},
      {3 * day_ms, 2, {days[1], days[2]}, 30},
      {day_ms - 1, 10, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(load_1d_candles_before(conn(), "BTCUSDT", "binance_1d", c.t, c.n), c.before) << c.t;
    EXPECT_EQ(answered(max_1d_high_before(conn(), "BTCUSDT", "binance_1d", c.t)), c.high) << c.t;
  }
}

}  // namespace
}  // namespace kestrune::bt::db::testing
