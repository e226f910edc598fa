// The time each source of each symbol lost to the store: the span of the trades the writer could not store,
// so that once writing resumes they can be fetched again from the venue.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "types/trade.hpp"
#include "types/venue.hpp"

namespace kestrune::store {

struct LostWindow {
  std::string symbol;
  types::VenueId venue{};
  bool spot = false;
  std::int64_t from_ts = 0;  // the oldest lost trade's time
  std::int64_t to_ts = 0;    // the newest lost trade's time
  std::int64_t from_id = 0;  // the smallest and largest lost ids; 0 where the venue gives none
  std::int64_t to_id = 0;

  bool operator==(const LostWindow&) const = default;
};

// Not locked: the writer keeps it under its own lock.
class LostWindows {
public:
  void note(std::span<const types::Trade> trades);
  // Every window noted since the last take, by symbol and source, and forgets them.
  std::vector<LostWindow> take();

private:
  std::map<std::pair<std::string, types::SourceId>, LostWindow> windows_;
};

}  // namespace kestrune::store
