/*
 * Keeps one window per symbol and source, widened by each lost trade until the windows are taken.
 * Taking hands them over in key order and empties the map, so a later loss starts a fresh window.
 */
#include "store/lost_windows.hpp"

#include <algorithm>

namespace kestrune::store {

void LostWindows::note(std::span<const types::Trade> trades) {
  for (const auto& trade : trades) {
    // A new window starts with this trade as both ends. Times and ids are then widened separately,
    // so from_id need not belong to the oldest trade.
    const auto [found, added] = windows_.try_emplace({trade.symbol, types::source_id(trade.venue, trade.spot)},
                                                     LostWindow{.symbol = trade.symbol,
                                                                .venue = trade.venue,
                                                                .spot = trade.spot,
                                                                .from_ts = trade.ts,
                                                                .to_ts = trade.ts,
                                                                .from_id = trade.id,
                                                                .to_id = trade.id});
    if (added) {
      continue;
    }
    auto& window = found->second;
    window.from_ts = std::min(window.from_ts, trade.ts);
    window.to_ts = std::max(window.to_ts, trade.ts);
    window.from_id = std::min(window.from_id, trade.id);
    window.to_id = std::max(window.to_id, trade.id);
  }
}

std::vector<LostWindow> LostWindows::take() {
  std::vector<LostWindow> taken;
  taken.reserve(windows_.size());
  for (auto& [key, window] : windows_) {
    taken.push_back(std::move(window));
  }
  // The windows left in the map have lost their symbol to the move, so they must go before the
  // next note finds them.
  windows_.clear();
  return taken;
}

}  // namespace kestrune::store
