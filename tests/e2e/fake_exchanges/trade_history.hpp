// One stream's trade history as a venue's REST answer pages it: each page rebuilds its trades from the script
// and the times the book kept, so an answer costs the trades it holds, however long the stream has run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "types/venue.hpp"

namespace kestrune::e2e {

class StreamBook;
struct WireStream;
struct WireTrade;

class TradeHistory {
public:
  // The history of no stream: no trades.
  TradeHistory() = default;
  // The venue's stream, written with `contract`: the market's contract size, empty where it counts base units
  // (as wire_trade takes it). The book outlives the history.
  TradeHistory(const StreamBook& book, types::VenueId venue, WireStream stream, std::string_view contract);

  // Up to `most` trades from the one at index `index` on (the first for an index below 0), oldest first.
  std::vector<WireTrade> from(std::int64_t index, std::int64_t most) const;
  // The newest `most` trades, oldest first.
  std::vector<WireTrade> newest(std::int64_t most) const;
  // The index of the first trade made at or after `time_ms`; past the newest when none.
  std::int64_t first_at(std::int64_t time_ms) const;

private:
  struct Source;
  // Shared, so the trades, which refer to its stream, stay good while any copy of the history lives.
  std::shared_ptr<const Source> source_;
};

}  // namespace kestrune::e2e
