// Stored-trade gaps whose heal fetch came back empty: the venue has nothing for them, so the periodic heal
// does not ask again while they are recent.
#pragma once

#include <compare>
#include <cstdint>
#include <set>
#include <string>

#include "types/venue.hpp"

namespace kestrune::hub {

struct TriedGap {
  std::string symbol;
  types::SourceId source = 0;
  std::int64_t start = 0;
  std::int64_t end = 0;
  auto operator<=>(const TriedGap&) const = default;
};

using TriedGaps = std::set<TriedGap>;

// Keeps the gaps that end at or after the cut-off.
void prune_tried_gaps(TriedGaps& gaps, std::int64_t cutoff);

}  // namespace kestrune::hub
