/*
 * Keeps a sliding window of the newest gaps between trade frames and takes their median on demand.
 */
#include "adapters/ws/trade_gaps.hpp"

#include <algorithm>

#include "types/gap_median.hpp"

namespace kestrune::adapters {

void TradeGaps::record_trade_frame(std::int64_t now_ms) {
  if (had_trade_frame_) {
    // The first frame only sets the start; a clock stepping back counts as gap 0.
    gaps_.push_back(std::max<std::int64_t>(0, now_ms - last_trade_frame_ms_));
    if (gaps_.size() > capacity) {
      gaps_.erase(gaps_.begin(), gaps_.end() - static_cast<std::ptrdiff_t>(capacity));
    }
  }
  last_trade_frame_ms_ = now_ms;
  had_trade_frame_ = true;
}

std::optional<std::int64_t> TradeGaps::median() const {
  return types::gap_median(gaps_);
}

}  // namespace kestrune::adapters
