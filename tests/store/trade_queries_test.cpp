/*
 * Follows trades from the writer's queue into the tables and out again through the store's loads,
 * replays, gap searches and candle building. Apart from the first store test, rows are put
 * straight into the trades table, past the writer, so columns can hold values it would not write
 * and the big-trades table stays empty. Queued trades need a flush before a read can count on
 * them. The last test needs no store and checks the bucket arithmetic alone.
 */
#include "store/store.hpp"
#include "store/trade_bucket.hpp"
#include "store_fixture.hpp"

namespace kestrune::store::testing {
namespace {

using types::Trade;
using types::VenueId;

// The store is opened before each test body, since opening creates the trades table that
// insert_rows writes to.
class TradeQueriesTest : public StoreTest {
protected:
  void SetUp() override { store_ = open(); }

  // Rows as stored: side already inverted.
  void insert_rows(const std::string& values) { exec("INSERT INTO trades(ts,src,sym,px,sz,side,id) VALUES " + values); }

  // Declared in the derived class, so it is released before the base's temporary folder is
  // destroyed.
  std::shared_ptr<Store> store_;
};

TEST_F(TradeQueriesTest, WrittenTradesReadBackAsTheyWereQueued) {
  // A read that stops at its first row must not leave the main connection on an old snapshot.
  ASSERT_EQ(store_->kv_get("schema_v"), "2");
  ASSERT_FALSE(store_->has_trades("BTCUSDT"));
  // The two trades differ in each field that could be mixed up: side 0 has ts 1, id 77 and no spot
  // flag, side 1 has ts 2, id 78 and the flag set.
  for (const std::uint8_t side : {0, 1}) {
    auto trade = make_trade(side + 1, 100, 2);
    trade.side = side;
    trade.venue = VenueId::htx;
    trade.spot = side == 1;
    trade.id = 77 + side;
    store_->queue_trade(trade);
  }
  // Queueing only hands the trades to the writer. Without this wait the reads below could run
  // before they are stored.
  store_->flush_writer();
  EXPECT_TRUE(store_->has_trades("BTCUSDT"));
  const auto trades = store_->load_trades("BTCUSDT", 0, 10, 0, 100, types::all_mask);
  ASSERT_TRUE(trades.has_value()) << trades.error();
  ASSERT_EQ(trades->size(), 2U);
  // Compares the whole trade. The side is inverted on the way in and again on the way out, so it
  // must come back as queued.
  EXPECT_EQ((*trades)[0], (Trade{.symbol = "BTCUSDT",
                                 .px = 100,
                                 .sz = 2,
                                 .ts = 1,
                                 .id = 77,
                                 .spot = false,
                                 .side = 0,
                                 .venue = VenueId::htx}));
  EXPECT_EQ((*trades)[1].side, 1);
  EXPECT_TRUE((*trades)[1].spot);
}

TEST_F(TradeQueriesTest, StoredRowDecoding) {
  // The lowest bit of src marks spot and the rest is the venue's number: 5 is 2*2+1, OKX spot, and
  // 16 gives 8, past the table, which falls back to Binance. A stored side of 1 reads as 0, and a
  // stray 2 reads as 1, just as 0 would.
  insert_rows("(1,5,'BTCUSDT',10,1,1,9),(2,16,'BTCUSDT',10,1,0,9),(3,0,'BTCUSDT',10,1,2,9)");
  // All 32 bits are set so that the row with src 16 gets through the mask too.
  const auto trades = store_->load_trades("BTCUSDT", 0, 10, 0, 100, 0xFFFFFFFF);
  ASSERT_TRUE(trades.has_value());
  ASSERT_EQ(trades->size(), 3U);
  EXPECT_EQ((*trades)[0].side, 0);
  EXPECT_TRUE((*trades)[0].spot);
  EXPECT_EQ((*trades)[0].venue, VenueId::okx);
  EXPECT_EQ((*trades)[1].venue, VenueId::binance);  // src 16 is beyond the venue table
  EXPECT_EQ((*trades)[2].side, 1);
}

TEST_F(TradeQueriesTest, BigTradesTableFromFiftyThousand) {
  insert_rows("(1,0,'BTCUSDT',100,600,1,1)");  // in trades only: bigtrades stays empty
  struct Case {
    double min_notional;
    std::size_t want;
  };
  // The trade is worth 100*600 = 60000 and clears both minimums, so only the choice of table
  // decides. Below 50000 the trades table is read and the row is found; from 50000 on it is the
  // empty big-trades table.
  for (const Case c : {Case{49999.99, 1}, Case{50000, 0}}) {
    SCOPED_TRACE(c.min_notional);
    const auto trades = store_->load_trades("BTCUSDT", 0, 10, c.min_notional, 100, types::all_mask);
    ASSERT_TRUE(trades.has_value());
    EXPECT_EQ(trades->size(), c.want);
  }
}

// The limit counts rows of every source before the mask picks one.
TEST_F(TradeQueriesTest, LimitAppliesBeforeTheMask) {
  exec(
      "WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x+1 FROM n WHERE x<199) "
      "INSERT INTO trades SELECT x, (x%4)*2, 'BTCUSDT', 10, 1, 1, x FROM n");
  // Sources 0, 2, 4 and 6 take turns, so the 100 rows within the limit hold 25 of source 2.
  // Masking first would return all 50 of them.
  const auto trades = store_->load_trades("BTCUSDT", 0, 1000, 0, 100, 1U << 2);
  ASSERT_TRUE(trades.has_value());
  EXPECT_EQ(trades->size(), 25U);
  for (const auto& trade : *trades) {
    EXPECT_EQ(trade.venue, VenueId::bybit);
  }
}

TEST_F(TradeQueriesTest, UnreadableRowIsAnError) {
  // A single NULL id fails the whole load, unlike the readers of open interest, funding and
  // candles, which drop a bad row and keep the rest.
  insert_rows("(1,0,'BTCUSDT',10,1,1,NULL)");
  const auto trades = store_->load_trades("BTCUSDT", 0, 10, 0, 100, types::all_mask);
  ASSERT_FALSE(trades.has_value());
  EXPECT_EQ(trades.error(), "stored trade row has a value of the wrong type");
}

TEST_F(TradeQueriesTest, ReplayHandsOverBatches) {
  // Inserted newest first, so rising times must come from the query and not from the order of
  // storage.
  exec(
      "WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x+1 FROM n WHERE x<44999) "
      "INSERT INTO trades SELECT 44999-x, 0, 'BTCUSDT', 10, 1, 1, x FROM n");
  std::vector<std::size_t> sizes;
  std::int64_t last_ts = -1;
  bool ordered = true;
  const auto read = store_->replay_trades("BTCUSDT", 0, 20000, [&](std::vector<Trade> batch) {
    sizes.push_back(batch.size());
    for (const auto& trade : batch) {
      // Times are all different, so each must be strictly greater than the last, also across
      // batches; starting at -1 lets ts 0 pass. The symbol is left empty, as the caller has named
      // it already.
      ordered = ordered && trade.ts > last_ts && trade.symbol.empty();
      last_ts = trade.ts;
    }
  });
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, 45000U);
  EXPECT_EQ(sizes, (std::vector<std::size_t>{20000, 20000, 5000}));
  EXPECT_TRUE(ordered);
  int calls = 0;
  // With no rows the callback is not called at all, not even with an empty batch.
  const auto none = store_->replay_trades("ETHUSDT", 0, 20000, [&](std::vector<Trade>) { ++calls; });
  EXPECT_EQ(none, 0U);
  EXPECT_EQ(calls, 0);
}

TEST_F(TradeQueriesTest, GapsResumePointAndExistence) {
  insert_rows(
      "(0,0,'BTCUSDT',10,1,1,1),(1000,0,'BTCUSDT',10,1,1,2),(61000,0,'BTCUSDT',10,1,1,NULL),"
      "(62000,0,'BTCUSDT',10,1,1,4),(30000,2,'BTCUSDT',10,1,1,5)");
  using Gap = std::pair<std::int64_t, std::int64_t>;
  // Source 0 steps from 1000 to 61000, which is 60000 and over the 30000 limit; its other steps
  // are 1000. If the row of source 2 at 30000 counted, the gap found would be 30000 to 61000
  // instead.
  EXPECT_EQ(store_->find_trade_gaps("BTCUSDT", 0, 0, 30000), (std::vector<Gap>{{1000, 61000}}));
  // The bound is exclusive: the row at 61000 is not considered, so the one at 1000 is the newest.
  EXPECT_EQ(store_->last_trade_before("BTCUSDT", 0, 61000), (TradeMark{.id = 2, .ts = 1000}));
  // The search does not go further back to the older row that has an id.
  EXPECT_EQ(store_->last_trade_before("BTCUSDT", 0, 62000), std::nullopt);  // the newest has no id
  EXPECT_TRUE(store_->has_trades("BTCUSDT"));
  EXPECT_FALSE(store_->has_trades("ETHUSDT"));
  EXPECT_TRUE(store_->has_other_source_trades("BTCUSDT", 1000, 61000, 0));
  // The only row of another source is at 30000, so the start of the range is exclusive as well.
  EXPECT_FALSE(store_->has_other_source_trades("BTCUSDT", 30000, 61000, 0));
}

TEST_F(TradeQueriesTest, TickCandlesWithBinanceSpotVolume) {
  constexpr std::int64_t noon = 1700049600000;  // 12:00:00 UTC
  // Source 4 makes the candles and source 1, Binance spot, only adds volume to them. In steps of
  // 5000 the trades at 1000 and 4999 share a bucket, and 5000 opens the next.
  insert_rows(
      fmt::format("({0}+1000,4,'BTCUSDT',10,2,1,1),({0}+4999,4,'BTCUSDT',12,3,0,2),({0}+5000,4,'BTCUSDT',11,4,1,3),"
                  "({0}+2000,1,'BTCUSDT',10,5,1,4),({0}+3000,1,'BTCUSDT',10,6,0,5),({0}+12000,1,'BTCUSDT',10,7,1,6)",
                  noon));
  const auto candles = store_->trades_range("BTCUSDT", 4, 5000, noon, noon + 60000);
  ASSERT_TRUE(candles.has_value()) << candles.error();
  // The spot trade at 12000 falls into a bucket without a trade of source 4, and spot volume alone
  // does not make a candle.
  ASSERT_EQ(candles->size(), 2U);
  const auto& first = (*candles)[0];
  EXPECT_EQ(first.t, noon);
  // Volume is 2+3 = 5, of which only the 2 with stored side 1 counts as taker buy.
  EXPECT_EQ(std::tuple(first.o, first.h, first.l, first.c, first.v, first.tb),
            std::tuple(10.0, 12.0, 10.0, 12.0, 5.0, 2.0));
  // Spot sizes 5 and 6 add up to 11, with 5 on the buy side.
  EXPECT_EQ(std::tuple(first.sv, first.stb), std::tuple(11.0, 5.0));
  const auto& second = (*candles)[1];
  EXPECT_EQ(second.t, noon + 5000);
  EXPECT_EQ(std::tuple(second.o, second.h, second.l, second.c, second.sv), std::tuple(11.0, 11.0, 11.0, 11.0, 0.0));
}

TEST(BucketStart, WeeksAndThreeDays) {
  struct Case {
    const char* name;
    std::int64_t ts;
    std::int64_t bucket_ms;
    std::int64_t want;
  };
  // Counting whole weeks from the epoch, a Thursday, would give Thursday 2023-11-09 in the second
  // case. Three-day buckets start at day 1, so day 3 is the last of days 1 to 3. For -1 plain
  // integer division rounds toward zero and would give 0, so times before the epoch need rounding
  // down.
  const Case cases[] = {
      {"5 s", 1700049604999, 5000, 1700049600000},
      {"week starts Monday", 1700049600000, 604800000, 1699833600000},  // Wed 2023-11-15 noon -> Mon 11-13
      {"3 days from 1970-01-02", 86400000LL * 3, 259200000, 86400000},
      {"before the epoch", -1, 60000, -60000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bucket_start(c.ts, c.bucket_ms), c.want);
  }
}

}  // namespace
}  // namespace kestrune::store::testing
