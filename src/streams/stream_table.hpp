// The stream-status table the health report shows: one StreamStatus per (source, symbol), under one mutex
// held only for one entry's update. The supervisor moves state, note and reconnects; the hub the rest.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "types/stream_status.hpp"
#include "types/venue.hpp"

namespace kestrune::streams {

class StreamTable {
public:
  // Runs `change` on the entry under the mutex, creating it first (connecting, empty note, counters 0).
  template <typename Change>
  void update(types::SourceId src, std::string_view symbol, Change change) {
    std::lock_guard lock(mutex_);
    change(entry_locked(src, symbol));
  }

  // New trades of the source: counted, the latest time kept, and the line back to live with no note,
  // unless a backfill of the source runs.
  void record_trades(types::SourceId src, std::string_view symbol, std::size_t count, std::int64_t latest_ts);

  // A copy of every entry, ordered by source, then symbol.
  std::vector<types::StreamStatus> snapshot() const;
  // Drops the entries of the symbol on every source.
  void remove_symbol(std::string_view symbol);

private:
  types::StreamStatus& entry_locked(types::SourceId src, std::string_view symbol);

  mutable std::mutex mutex_;
  std::map<std::pair<types::SourceId, std::string>, types::StreamStatus, std::less<>> entries_;
};

}  // namespace kestrune::streams
