// The growing pause between a long-lived stream's attempts: the first pause, doubled after each one up to a
// cap, and the first again once the stream is back.
#pragma once

#include <algorithm>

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

}  // namespace kestrune::net
