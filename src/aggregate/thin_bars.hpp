// Thin bars: bars whose volume from the markets other than Binance perp is far below its usual share, as where
// the other venues have no history yet. The detector takes only their highs and lows.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "aggregate/bars.hpp"

namespace kestrune::aggregate {

struct OtherSourceShare {
  bool ok = false;
  double median = 0;
  bool operator==(const OtherSourceShare&) const = default;
};

// The median share of the newest 60 bars that have one; not ok with fewer than 10 such bars or a median below 0.1.
OtherSourceShare other_source_share(std::span<const FlowBar> bars);

struct SplitBars {
  std::vector<FlowBar> full;
  std::vector<FlowBar> thin;
};

// Both in input order. A mask selecting at most Binance perp, or no usable reference share, leaves every bar full.
SplitBars split_thin_bars(std::vector<FlowBar> bars, std::uint32_t mask);

}  // namespace kestrune::aggregate
