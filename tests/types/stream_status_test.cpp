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
  const StreamStatus status{.src = 15, .symbol = "BTCUSDT", .state = StreamState::stale,
                            .last_trade_ms = 1700000000123, .trades = 18446744073709551615ULL,
                            .reconnects = 4294967295U, .backfilled = 7, .note = "ws idle timeout"};
  EXPECT_EQ(write_json(status.to_value()),
            R"({"backfilled":7,"last_trade_ms":1700000000123,"note":"ws idle timeout","reconnects":4294967295,)"
            R"("src":15,"state":"stale","symbol":"BTCUSDT","trades":18446744073709551615})");
}

}  // namespace
}  // namespace kestrune::types
