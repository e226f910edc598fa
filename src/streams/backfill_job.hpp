// One request to fetch, over REST, the trades a stream missed for one source (venue and market) and symbol.
#pragma once

#include <cstdint>
#include <string>

#include "types/venue.hpp"

namespace kestrune::streams {

struct BackfillJob {
  std::string symbol;       // the hub symbol
  std::int64_t from_id = 0;  // first trade id wanted; 0 when none is known
  std::int64_t from_ts = 0;  // time of the last trade before the hole (ms)
  std::int64_t to_id = 0;    // id of the first trade after the hole; 0: the hole runs to the present
  std::int64_t to_ts = 0;    // time of the first trade after the hole, or when the job was made
  bool spot = false;
  // Its start was read from the store (a resume after a restart): a venue runs one such job at a time.
  bool exclusive = false;
  // The store lost these trades while the hub kept them: only what the store lacks is written, each trade once.
  bool refill = false;
  types::VenueId venue{};

  bool operator==(const BackfillJob&) const = default;
};

}  // namespace kestrune::streams
