// The growing pause between a long-lived stream's attempts: the first pause, doubled after each one up to a
// cap, and the first again once the stream is back; and the schedules the streams wait by.
#pragma once

#include <algorithm>
#include <chrono>

#include "net/runtime/clock.hpp"

namespace kestrune::net {

class WsBackoff {
public:
  constexpr WsBackoff(Duration first, Duration cap) : first_(first), cap_(cap), current_(first) {}

  // The pause the next failure waits.
  constexpr Duration current() const { return current_; }
  // The pause to wait now; the one after is twice as long, at most the cap.
  constexpr Duration take() {
    const auto pause = current_;
    current_ = std::min(current_ * 2, cap_);
    return pause;
  }
  constexpr void reset() { current_ = first_; }

private:
  Duration first_;
  Duration cap_;
  Duration current_;
};

// A venue's trade streams and an order book's depth stream: 1, 2, 4, 8, 16, then 30 s.
inline constexpr WsBackoff venue_stream_backoff{std::chrono::seconds(1), std::chrono::seconds(30)};
// The whole-market streams (the overview's market stream, the liquidations): 2, 4, 8, 16, 32, then 60 s.
inline constexpr WsBackoff market_feed_backoff{std::chrono::seconds(2), std::chrono::seconds(60)};
// The news streams: 1, 2, 4, … s, then 60 s.
inline constexpr WsBackoff news_stream_backoff{std::chrono::seconds(1), std::chrono::seconds(60)};

}  // namespace kestrune::net
