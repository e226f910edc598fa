// The fakes' depth stream and snapshot as the program's book reads them: whenever a client takes its snapshot
// after the upgrade, the events it has read keep it in step and end on the fakes' book at the last id, and a
// left-out update is a sequence gap.
#include "e2e/fake_exchanges/fake_depth.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "adapters/depth_feed.hpp"
#include "book/book_state.hpp"
#include "book/depth_sync.hpp"

namespace kestrune::e2e {
namespace {

const FakeSymbol& btc = fake_symbols[0];
constexpr double btc_tick = 0.1;
constexpr std::int64_t upgrade_id = 17'000'000'000;
// One id stands for 100 ms: 17,000,000,000 * 100 gives 1,700,000,000,000 ms.
constexpr std::int64_t now_ms = upgrade_id * 100;

adapters::DepthSnapshot snapshot_at(std::int64_t id) {
  // Goes through the JSON text and the program's own reader, so the fakes' format is tested along
  // with the numbers.
  return adapters::read_depth_snapshot(boost::json::parse(depth_snapshot_text(btc, id, now_ms)));
}

void load(book::BookState& book, book::DepthSync& sync, std::int64_t id) {
  // The tick is set by hand; the mid price expected below is computed with the same value.
  book.tick = btc_tick;
  sync.load_snapshot(book, snapshot_at(id));
}

TEST(FakeDepth, EventsKeepABookTakenAtAnyLagInStepWithTheFakesBook) {
  // The lag is how many ids after the upgrade the snapshot was taken. With a lag of 9 the stream
  // still starts at the upgrade id, so its first events are older than the snapshot and must be
  // passed over without an error.
  for (const std::int64_t lag : {0, 1, 2, 9}) {
    SCOPED_TRACE(lag);
    book::BookState book;
    book::DepthSync sync;
    load(book, sync, upgrade_id + lag);
    const std::int64_t last = upgrade_id + 30;
    for (auto id = upgrade_id; id <= last; ++id) {
      // Each event names the id before it and its own, which is how a missing one can be noticed.
      const auto effect = sync.on_frame(book, depth_event_text(btc, id - 1, id, now_ms));
      ASSERT_TRUE(effect.has_value()) << effect.error() << " at id " << id;
    }
    EXPECT_TRUE(book.synced);
    // A second book loaded straight from the snapshot at the last id. Equal sides mean that
    // applying the events one by one leads to the same book.
    book::BookState expected;
    book::DepthSync fresh;
    load(expected, fresh, last);
    EXPECT_EQ(book.bids, expected.bids);
    EXPECT_EQ(book.asks, expected.asks);
    const auto mid = book::mid_price(book);
    ASSERT_TRUE(mid.has_value());
    EXPECT_DOUBLE_EQ(*mid, static_cast<double>(btc.base_ticks) * btc_tick);
    // Levels may be empty at a given id, so the count varies between the fixed levels, which
    // always hold lots, and the full depth.
    EXPECT_LE(book.bids.size(), static_cast<std::size_t>(depth_levels));
    EXPECT_GE(book.bids.size(), static_cast<std::size_t>(depth_fixed_levels));
  }
}

TEST(FakeDepth, SomeLevelsEmptyAndFillAgainOverTime) {
  int emptied = 0;
  int filled = 0;
  for (auto id = upgrade_id; id < upgrade_id + 20; ++id) {
    for (int ticks = 1; ticks <= depth_levels; ++ticks) {
      // Compares each level with itself one id earlier: lots falling to 0 count as emptied, lots
      // rising from 0 as filled. Without both kinds of change, the events would not exercise the
      // removal and return of levels.
      const bool was_empty = depth_lots(id - 1, ticks) == 0;
      const bool is_empty = depth_lots(id, ticks) == 0;
      emptied += !was_empty && is_empty ? 1 : 0;
      filled += was_empty && !is_empty ? 1 : 0;
      if (ticks <= depth_fixed_levels) {
        EXPECT_GT(depth_lots(id, ticks), 0);
      }
    }
  }
  EXPECT_GT(emptied, 0);
  EXPECT_GT(filled, 0);
}

TEST(FakeDepth, ALeftOutUpdateIsASequenceGap) {
  book::BookState book;
  book::DepthSync sync;
  load(book, sync, upgrade_id);
  // This event carries the snapshot's own id and must be accepted, so that the error below can
  // come only from the skipped id.
  ASSERT_TRUE(sync.on_frame(book, depth_event_text(btc, upgrade_id - 1, upgrade_id, now_ms)).has_value());
  // The session's gap: the update after the last one sent is skipped.
  const auto gapped = sync.on_frame(book, depth_event_text(btc, upgrade_id + 1, upgrade_id + 2, now_ms));
  // The book stands at the upgrade id, but the second event names the id after that as its
  // predecessor, so one update is missing.
  EXPECT_EQ(gapped, std::unexpected(std::string(book::sequence_gap_text)));
}

TEST(FakeDepth, OnlyTheFuturesDepthStreamOfAKnownSymbolIsOne) {
  // The rows after the first two each break the match: an unknown symbol, another path and stream,
  // another host, and no query at all.
  const struct {
    std::string_view host, path, target;
    const FakeSymbol* symbol;
  } cases[] = {
      {"fstream.binance.com", "/public/stream", "/public/stream?streams=btcusdt@depth@100ms", &fake_symbols[0]},
      {"fstream.binance.com", "/public/stream", "/public/stream?streams=ethusdt@depth@100ms", &fake_symbols[1]},
      {"fstream.binance.com", "/public/stream", "/public/stream?streams=solusdt@depth@100ms", nullptr},
      {"fstream.binance.com", "/market/stream", "/market/stream?streams=btcusdt@aggTrade", nullptr},
      {"stream.binance.com", "/public/stream", "/public/stream?streams=btcusdt@depth@100ms", nullptr},
      {"fstream.binance.com", "/public/stream", "/public/stream", nullptr},
  };
  for (const auto& row : cases) {
    // Compares addresses: the result must point into fake_symbols itself, or be null when there is
    // no match.
    EXPECT_EQ(depth_stream_symbol(row.host, row.path, row.target), row.symbol) << row.target;
  }
}

}  // namespace
}  // namespace kestrune::e2e
