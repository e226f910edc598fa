// Trades as the venue adapters hand them to the hub, and the long/short positioning of one time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "types/venue.hpp"

namespace kestrune::types {

struct Trade {
  std::string symbol;
  double px = 0;         // price
  double sz = 0;         // size in base units
  std::int64_t ts = 0;   // the exchange's time (ms)
  std::int64_t id = 0;   // the exchange's trade id, 0 where the venue gives none
  bool spot = false;
  std::uint8_t side = 0;  // 0 the taker bought, 1 the taker sold
  VenueId venue{};

  bool operator==(const Trade&) const = default;
};

// Trades handed on together, in arrival order: the trades of one frame, or of several on their way to the hub.
using TradeBatch = std::vector<Trade>;

struct PositioningPoint {
  std::int64_t ts = 0;
  double gls = 0;    // global long/short account ratio
  double tpl = 0;    // top traders' long/short position ratio
  double tal = 0;    // top traders' long/short account ratio
  double taker = 0;  // taker buy/sell ratio

  bool operator==(const PositioningPoint&) const = default;
};

}  // namespace kestrune::types
