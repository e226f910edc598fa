// The gaps between a session's trade-bearing frames, which tell a stream that still carries frames but no
// longer any trades from one whose symbols simply trade rarely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kestrune::adapters {

// The data-idle rule only judges streams whose trades usually come closer together than this.
inline constexpr std::int64_t data_idle_median_limit_ms = 5000;

class TradeGaps {
public:
  static constexpr std::size_t capacity = 50;

  // A frame that gave trades at `now_ms` since the session's start.
  void record_trade_frame(std::int64_t now_ms);
  // None below 5 gaps; else the element at size / 2 of the gaps sorted ascending.
  std::optional<std::int64_t> median() const;
  std::int64_t last_trade_frame_ms() const { return last_trade_frame_ms_; }
  const std::vector<std::int64_t>& gaps() const { return gaps_; }

private:
  std::vector<std::int64_t> gaps_;  // oldest first
  std::int64_t last_trade_frame_ms_ = 0;
  bool had_trade_frame_ = false;
};

}  // namespace kestrune::adapters
