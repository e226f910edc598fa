#include "streams/stream_table.hpp"

#include <gtest/gtest.h>

namespace kestrune::streams {
namespace {

// Each batch's gap is the time since the one before over its trades; an older batch (a backfill's) notes none.
TEST(StreamTable, NewTradesNoteTheirGapsPerTrade) {
  StreamTable table;
  table.record_trades(0, "BTCUSDT", 5, 1000);
  EXPECT_EQ(table.snapshot().at(0).gaps.median_ms(), std::nullopt) << "the first batch has nothing before it";
  table.record_trades(0, "BTCUSDT", 10, 2000);
  table.record_trades(0, "BTCUSDT", 3, 1500);
  table.record_trades(0, "BTCUSDT", 0, 9000);
  const auto line = table.snapshot().at(0);
  EXPECT_EQ(line.gaps.median_ms(), 100);
  EXPECT_EQ(line.last_trade_ms, 9000);
  EXPECT_EQ(line.trades, 18U);
}

}  // namespace
}  // namespace kestrune::streams
