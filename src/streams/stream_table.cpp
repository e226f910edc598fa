/*
 * Keeps the per-source, per-symbol status entries behind one mutex. Writers go through update,
 * which creates a missing entry, while snapshot hands out copies, so no reader holds a reference
 * into the map.
 */
#include "streams/stream_table.hpp"

#include <algorithm>

namespace kestrune::streams {

types::StreamStatus& StreamTable::entry_locked(types::SourceId src, std::string_view symbol) {
  auto key = std::make_pair(src, std::string(symbol));
  auto found = entries_.find(key);
  if (found != entries_.end()) {
    return found->second;
  }
  types::StreamStatus fresh;
  fresh.src = src;
  // Copied from the key before the key is moved into the map below.
  fresh.symbol = key.second;
  return entries_.emplace(std::move(key), std::move(fresh)).first->second;
}

std::vector<types::StreamStatus> StreamTable::snapshot() const {
  std::lock_guard lock(mutex_);
  std::vector<types::StreamStatus> copy;
  copy.reserve(entries_.size());
  for (const auto& [key, status] : entries_) {
    copy.push_back(status);
  }
  return copy;
}

void StreamTable::record_trades(types::SourceId src, std::string_view symbol, std::size_t count,
                                std::int64_t latest_ts) {
  update(src, symbol, [count, latest_ts](types::StreamStatus& entry) {
    // Notes the mean spacing of the batch: last trade at 1000, latest at 1600 and 3 trades give
    // 200 ms. A first batch has no earlier time to measure from, and a late one would give a zero
    // or negative gap.
    if (count > 0 && entry.last_trade_ms > 0 && latest_ts > entry.last_trade_ms) {
      entry.gaps.note((latest_ts - entry.last_trade_ms) / static_cast<std::int64_t>(count));
    }
    entry.trades += count;
    entry.last_trade_ms = std::max(entry.last_trade_ms, latest_ts);
    if (entry.state != types::StreamState::backfilling) {
      entry.state = types::StreamState::live;
      entry.note.clear();
    }
  });
}

void StreamTable::remove_symbol(std::string_view symbol) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [symbol](const auto& entry) { return entry.first.second == symbol; });
}

}  // namespace kestrune::streams
