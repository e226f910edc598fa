#include "hub/symbol_state.hpp"

#include <gtest/gtest.h>

namespace kestrune::hub {
namespace {

std::vector<types::Trade> live_trades(std::int64_t first_id, std::size_t count) {
  std::vector<types::Trade> trades;
  for (std::size_t index = 0; index < count; ++index) {
    const auto id = first_id + static_cast<std::int64_t>(index);
    trades.push_back({.symbol = "BTCUSDT", .px = 100, .sz = 1, .ts = 1000 + id, .id = id});
  }
  return trades;
}

std::int64_t id_of(const types::Trade& trade) { return trade.id; }

// The tape keeps the newest trades in order across batches; the flow buffer fills only while the symbol is
// shown and keeps the oldest up to its bound; the first live trade's time stays.
TEST(SymbolState, LiveTradesFillTheTapeAndTheFlowBufferWithinTheirBounds) {
  SymbolState state(0.1, 1);
  state.record_live({}, true);
  EXPECT_FALSE(state.flow_touched);
  EXPECT_FALSE(state.live_start);

  state.record_live(live_trades(1, 10), /*shown=*/false);
  EXPECT_TRUE(state.flow_touched);
  EXPECT_EQ(state.live_start, 1001);
  EXPECT_TRUE(state.flow_pending.empty());
  ASSERT_EQ(state.tape.size(), 10U);

  state.record_live(live_trades(11, tape_capacity), /*shown=*/true);
  ASSERT_EQ(state.tape.size(), tape_capacity);
  EXPECT_EQ(id_of(state.tape.front()), 11);
  EXPECT_EQ(id_of(state.tape.back()), 10 + static_cast<std::int64_t>(tape_capacity));
  EXPECT_EQ(state.live_start, 1001);
  EXPECT_EQ(state.flow_pending.size(), tape_capacity);

  // A batch longer than the tape leaves only its own newest trades.
  const auto next = 11 + static_cast<std::int64_t>(tape_capacity);
  state.record_live(live_trades(next, flow_pending_capacity), /*shown=*/true);
  EXPECT_EQ(id_of(state.tape.front()), next + static_cast<std::int64_t>(flow_pending_capacity - tape_capacity));
  ASSERT_EQ(state.flow_pending.size(), flow_pending_capacity);
  EXPECT_EQ(id_of(state.flow_pending.front()), 11);
  EXPECT_EQ(id_of(state.flow_pending.back()), next + static_cast<std::int64_t>(flow_pending_capacity - tape_capacity) - 1);
}

}  // namespace
}  // namespace kestrune::hub
