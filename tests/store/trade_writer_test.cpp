#include "store/trade_writer.hpp"

#include <set>
#include <vector>

#include "store_fixture.hpp"

namespace kestrune::store::testing {
namespace {

std::int64_t trade_rows(const std::filesystem::path& path) { return count_rows(path, "SELECT COUNT(*) FROM trades"); }

// Big trades with ids (and times) from 0, so each lands in both tables.
std::vector<types::Trade> big_trades(std::int64_t count) {
  std::vector<types::Trade> trades;
  for (std::int64_t n = 0; n < count; ++n) {
    trades.push_back(make_trade(n, 100, 600));
  }
  return trades;
}

std::vector<std::int64_t> ids_from(std::int64_t count, const std::set<std::int64_t>& left_out = {}) {
  std::vector<std::int64_t> ids;
  for (std::int64_t id = 0; id < count; ++id) {
    if (!left_out.contains(id)) {
      ids.push_back(id);
    }
  }
  return ids;
}

class WriterTest : public StoreTest {
protected:
  // The ids in the table in the order they were stored.
  std::vector<std::int64_t> stored_ids(const std::string& table) const {
    return testing::stored_ids(db_path(), table);
  }
};

// Without any flush or close, the oldest trade's age alone gets a partial buffer written, not a moment before.
TEST_F(WriterTest, PartialBufferIsWrittenWhenItsOldestTradeIsDue) {
  types::ManualSteadyClock clock;
  auto timing = fast_options().writer;
  timing.clock = &clock;
  auto writer = start_writer(timing);
  const auto seen = [&] { return wait_until([&] { return writer->clock_seen_ms() == clock.now_ms(); }); };
  clock.advance(1);
  writer->queue(big_trades(3999));
  ASSERT_TRUE(seen());
  clock.advance(timing.max_age.count() - 1);
  ASSERT_TRUE(seen());
  EXPECT_EQ(trade_rows(db_path()), 0);
  clock.advance(1);
  EXPECT_TRUE(wait_until([&] { return trade_rows(db_path()) == 3999; }, 5s));
}

// A full buffer is written as the 4000th arrives; the 4001st waits in the next buffer.
TEST_F(WriterTest, FullBufferIsWrittenAtOnce) {
  auto options = fast_options();
  options.writer.max_age = std::chrono::hours(1);
  auto store = open(options);
  for (int n = 0; n < 4001; ++n) {
    store->queue_trade(make_trade(n));
  }
  EXPECT_TRUE(wait_until([&] { return trade_rows(db_path()) == 4000; }));
  EXPECT_EQ(trade_rows(db_path()), 4000);
  store->flush_writer();
  EXPECT_EQ(trade_rows(db_path()), 4001);
}

// Trades arriving more often than the age limit must not hold the buffer back for ever: one every fifth of it
// still has the buffer written once its oldest is due.
TEST_F(WriterTest, SteadyTrickleReachesDisk) {
  types::ManualSteadyClock clock;
  auto timing = fast_options().writer;
  timing.clock = &clock;
  auto writer = start_writer(timing);
  const auto step = timing.max_age.count() / 5;
  clock.advance(1);
  for (std::int64_t n = 0; n < 5; ++n) {
    writer->queue(make_trade(n));
    ASSERT_TRUE(wait_until([&] { return writer->clock_seen_ms() == clock.now_ms(); }));
    EXPECT_EQ(trade_rows(db_path()), 0);
    clock.advance(step);
  }
  writer->queue(make_trade(5));
  EXPECT_TRUE(wait_until([&] { return trade_rows(db_path()) >= 5; }, 5s));
}

TEST_F(WriterTest, FlushMakesBufferedRowsVisible) {
  auto options = fast_options();
  options.writer.max_age = std::chrono::hours(1);
  auto store = open(options);
  for (int n = 0; n < 3; ++n) {
    store->queue_trade(make_trade(n));
  }
  store->flush_writer();
  EXPECT_EQ(trade_rows(db_path()), 3);
}

TEST_F(WriterTest, BigTradesAndStoredSide) {
  struct Case {
    const char* name;
    double px;
    double sz;
    std::uint8_t side;
    bool big;
    int stored_side;
  };
  const Case cases[] = {
      {"exactly the threshold", 100, 500, 0, true, 1},
      {"just below", 100, 499.99, 1, false, 0},
      {"far above", 60000, 2, 1, true, 0},
  };
  auto store = open();
  std::int64_t ts = 0;
  for (const auto& c : cases) {
    auto trade = make_trade(++ts, c.px, c.sz);
    trade.side = c.side;
    trade.venue = types::VenueId::okx;
    trade.spot = true;
    store->queue_trade(trade);
  }
  store->flush_writer();
  ts = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++ts;
    EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM trades WHERE ts={} AND src=5 AND side={} AND id={} "
                                "AND sym='BTCUSDT'",
                                ts, c.stored_side, ts)),
              1);
    EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM bigtrades WHERE ts={}", ts)), c.big ? 1 : 0);
  }
}

// Another connection holding the write lock makes the writer wait and try again, never drop the batch. The
// batch spans chunks and a short tail, so both the multi-row and the single-row inserts meet the lock.
TEST_F(WriterTest, HeldWriteLockLosesNoRow) {
  auto options = fast_options();
  options.writer.busy_wait = 20ms;
  options.writer.flush_wait = 100ms;
  auto store = open(options);
  store->flush_writer();
  const auto rows = static_cast<std::int64_t>(2 * insert_chunk_rows + 7);
  {
    auto holder = raw_connection(db_path());
    holder.exec("BEGIN IMMEDIATE");
    for (const auto& trade : big_trades(rows)) {
      store->queue_trade(trade);
    }
    store->flush_writer();  // gives up waiting: the writer is stuck behind the lock
    EXPECT_EQ(trade_rows(db_path()), 0);
    holder.exec("ROLLBACK");
  }
  EXPECT_TRUE(wait_until([&] { return trade_rows(db_path()) == rows; }));
  EXPECT_EQ(stored_ids("trades"), ids_from(rows));
  EXPECT_EQ(stored_ids("bigtrades"), ids_from(rows));
}

// A batch handed over whole is stored exactly as given, whatever its size against the multi-row chunk; one past
// the full buffer is written as two batches.
TEST_F(WriterTest, BatchesAroundTheChunkSizeStoreExactlyTheirRows) {
  const auto chunk = static_cast<std::int64_t>(insert_chunk_rows);
  const auto full = static_cast<std::int64_t>(WriterTiming{}.batch_rows);
  const std::int64_t sizes[] = {1, chunk - 1, chunk, chunk + 1, full, full + 1};
  for (const auto size : sizes) {
    SCOPED_TRACE(size);
    auto writer = start_writer();
    writer->queue(big_trades(size));
    writer->flush();
    EXPECT_EQ(stored_ids("trades"), ids_from(size));
    EXPECT_EQ(stored_ids("bigtrades"), ids_from(size));
  }
}

// A row the table refuses (here a trigger's abort) loses that row only: a multi-row insert that fails goes again
// row by row, and neither the rest of its chunk nor the other table loses anything.
TEST_F(WriterTest, RefusedRowLosesOnlyItself) {
  struct Case {
    const char* name;
    std::set<std::int64_t> refused_by_trades;
    std::set<std::int64_t> refused_by_bigtrades;
  };
  const auto chunk = static_cast<std::int64_t>(insert_chunk_rows);
  const Case cases[] = {
      {"first row of the first chunk", {0}, {}},
      {"inside the second chunk", {chunk + 17}, {}},
      {"last row of a chunk", {2 * chunk - 1}, {}},
      {"in the single-row tail", {2 * chunk + 10}, {}},
      {"two rows of one chunk", {3, chunk - 2}, {}},
      {"big-trades table only", {}, {chunk + 1}},
      {"both tables, different rows", {5}, {2 * chunk + 3}},
  };
  const auto rows = 2 * chunk + 50;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto writer = start_writer();
    for (const auto& [table, refused] : {std::pair{"trades", &c.refused_by_trades},
                                         std::pair{"bigtrades", &c.refused_by_bigtrades}}) {
      for (const auto id : *refused) {
        exec(fmt::format("CREATE TRIGGER refuse_{0}_{1} BEFORE INSERT ON {0} WHEN NEW.id = {1} "
                         "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                         table, id));
      }
    }
    writer->queue(big_trades(rows));
    writer->flush();
    EXPECT_EQ(stored_ids("trades"), ids_from(rows, c.refused_by_trades));
    EXPECT_EQ(stored_ids("bigtrades"), ids_from(rows, c.refused_by_bigtrades));
  }
}

// Single trades and whole batches keep the order they were handed over in.
TEST_F(WriterTest, SingleTradesAndBatchesKeepTheirOrder) {
  auto writer = start_writer();
  writer->queue(make_trade(0));
  writer->queue(std::vector{make_trade(1), make_trade(2)});
  writer->queue(std::vector<types::Trade>{});
  writer->queue(make_trade(3));
  writer->flush();
  EXPECT_EQ(stored_ids("trades"), ids_from(4));
}

// A queue at its cap refuses what comes, single trades and the tail of a batch, and counts each; what it took
// is stored in order once the writer drains it, and then the refused trades' window is handed over.
TEST_F(WriterTest, FullQueueDropsAndCountsWhatItRefuses) {
  types::ManualSteadyClock clock;
  auto timing = asked_only_timing();
  timing.clock = &clock;
  timing.queue_cap = 1000;
  auto writer = start_writer(timing);
  std::vector<types::Trade> trades;
  for (std::int64_t n = 0; n < 1300; ++n) {
    trades.push_back(make_trade(n));
  }
  clock.advance(1);
  writer->queue(trades[0]);
  // The writer has taken the first trade and waits for its buffer to age or fill: nothing below drains the queue.
  ASSERT_TRUE(wait_until([&] { return writer->clock_seen_ms() == clock.now_ms(); }));
  writer->queue(std::vector(trades.begin() + 1, trades.begin() + 801));
  writer->queue(std::vector(trades.begin() + 801, trades.begin() + 1201));
  writer->queue(trades[1201]);
  EXPECT_EQ(writer->dropped(), 201U);
  // While losing, the lost window is not handed over: it may grow yet.
  EXPECT_TRUE(writer->take_lost_windows().empty());
  writer->flush();
  EXPECT_EQ(stored_ids("trades"), ids_from(1001));
  EXPECT_EQ(writer->take_lost_windows(), (std::vector<LostWindow>{{.symbol = "BTCUSDT", .from_ts = 1001,
                                                                   .to_ts = 1201, .from_id = 1001, .to_id = 1201}}));
  // The drained queue takes trades again.
  writer->queue(trades[1001]);
  writer->flush();
  EXPECT_EQ(trade_rows(db_path()), 1002);
  EXPECT_EQ(writer->dropped(), 201U);
}

// The inserts are prepared at the start, so a file without the tables is an error then, not lost rows later.
TEST_F(WriterTest, StartWithoutTheTablesFails) {
  auto writer = TradeWriter::start(db_path(), fast_options().writer);
  ASSERT_FALSE(writer.has_value());
  EXPECT_EQ(writer.error(), "no such table: trades");
}

// Closing the store writes what the writer holds.
TEST_F(WriterTest, CloseWritesTheBuffer) {
  auto options = fast_options();
  options.writer.max_age = std::chrono::hours(1);
  {
    auto store = open(options);
    for (int n = 0; n < 7; ++n) {
      store->queue_trade(make_trade(n));
    }
  }
  EXPECT_EQ(trade_rows(db_path()), 7);
}

}  // namespace
}  // namespace kestrune::store::testing
