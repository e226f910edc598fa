#include "adapters/ws/frame_trades.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fakes/trade_shapes.hpp"

namespace kestrune::adapters::frame_trades_test {
namespace {

// Every venue's reader adds a frame's trades after those the batch already holds, and a frame refused after
// its rows were read (cut off before its end) takes out only its own rows.
TEST(FrameTrades, AFrameAddsToTheBatchAndARefusedOneTakesOnlyItsOwn) {
  for (const auto& shape : fakes::trade_shapes()) {
    if (shape.stream_message.empty()) {
      continue;
    }
    SCOPED_TRACE(fmt::format("{} {}", types::venue_name(shape.venue), types::market_text(shape.spot)));
    const auto message = fakes::with_id(shape.stream_message, shape.id);
    const auto alone = fakes::stream_trades(shape, shape.id);
    ASSERT_FALSE(alone.empty());
    auto parser = fakes::stream_parser(shape);
    ParsedFrame batch;
    parser(net::WsFrame::text(message), shape.spot, batch);
    parser(net::WsFrame::text(message.substr(0, message.size() - 1)), shape.spot, batch);
    parser(net::WsFrame::text(message), shape.spot, batch);
    auto twice = alone;
    twice.insert(twice.end(), alone.begin(), alone.end());
    EXPECT_EQ(batch.trades, twice);
    EXPECT_TRUE(batch.replies.empty());
  }
}

}  // namespace
}  // namespace kestrune::adapters::frame_trades_test
