/*
 * Pins the texts of the stream states, the JSON form of a stream's status and the median of its
 * recent gaps. The parts meet in StreamStatus: its state is written as text, and its gaps supply
 * median_gap_ms, which is null while no gap has been noted.
 */
#include "types/stream_status.hpp"

#include <gtest/gtest.h>

#include "types/json_write.hpp"

namespace kestrune::types {
namespace {

TEST(StreamState, Texts) {
  const std::pair<StreamState, std::string_view> cases[] = {
      {StreamState::connecting, "connecting"}, {StreamState::live, "live"},
      {StreamState::reconnecting, "reconnecting"}, {StreamState::backfilling, "backfilling"},
      {StreamState::stale, "stale"}, {StreamState::unsupported, "unsupported"},
  };
  for (const auto& [state, text] : cases) {
    EXPECT_EQ(as_text(state), text);
  }
  EXPECT_EQ(as_text(static_cast<StreamState>(5)), "unsupported");
}

TEST(StreamStatusWrite, NumbersStayIntegers) {
  // trades holds the largest unsigned 64-bit value, so a detour through a signed integer or a
  // double would change the printed digits.
  const StreamStatus status{.src = 15, .symbol = "BTCUSDT", .state = StreamState::stale,
                            .last_trade_ms = 1700000000123, .trades = 18446744073709551615ULL,
                            .reconnects = 4294967295U, .backfilled = 7, .note = "ws idle timeout"};
  EXPECT_EQ(write_json(status.to_value()),
            R"({"backfilled":7,"last_trade_ms":1700000000123,"median_gap_ms":null,"note":"ws idle timeout","reconnects":4294967295,)"
            R"("src":15,"state":"stale","symbol":"BTCUSDT","trades":18446744073709551615})");
}

// The median of the last sixteen gaps: a burst or a lull of a few batches does not move it.
TEST(TradeGaps, MedianOfTheLastSixteen) {
  TradeGaps gaps;
  EXPECT_EQ(gaps.median_ms(), std::nullopt);
  gaps.note(40);
  EXPECT_EQ(gaps.median_ms(), 40);
  for (const std::int64_t gap : {50, 60, 9000}) {
    gaps.note(gap);
  }
  // With four gaps the middle is taken at sorted position 4 / 2 = 2, counted from 0, which gives
  // 60 and not the average 55.
  EXPECT_EQ(gaps.median_ms(), 60) << "the upper middle of 40, 50, 60, 9000";
  for (int index = 0; index < 16; ++index) {
    gaps.note(2000);
  }
  EXPECT_EQ(gaps.median_ms(), 2000) << "the older gaps are gone";
  StreamStatus status;
  status.gaps = gaps;
  EXPECT_EQ(status.to_value().at("median_gap_ms"), 2000);
}

}  // namespace
}  // namespace kestrune::types
