/*
 * Puts a symbol's live trades into its bounded buffers.
 */
#include "hub/symbol_state.hpp"

#include <algorithm>

namespace kestrune::hub {

void SymbolState::record_live(std::span<const types::Trade> trades, bool shown) {
  if (trades.empty()) {
    return;
  }
  if (!live_start) {
    live_start = trades.front().ts;
  }
  flow_touched = true;
  // Only the newest can stay, so of 5000 arriving trades just the last 3000 are copied.
  const auto kept = trades.last(std::min(trades.size(), tape_capacity));
  tape.insert(tape.end(), kept.begin(), kept.end());
  while (tape.size() > tape_capacity) {
    tape.pop_front();
  }
  if (shown) {
    // With 49990 pending and 25 arriving, 10 are taken. The inner min keeps the unsigned
    // subtraction from wrapping.
    const auto room = flow_pending_capacity - std::min(flow_pending.size(), flow_pending_capacity);
    const auto taken = trades.first(std::min(trades.size(), room));
    flow_pending.insert(flow_pending.end(), taken.begin(), taken.end());
  }
}

}  // namespace kestrune::hub
