// The order book's source: Binance USD-M's diff-depth stream of one symbol and its REST snapshot, read into
// plain levels and update ids. The book's own rules (sequence, keys, pruning) live in book/.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "adapters/rest_source.hpp"
#include "adapters/venue.hpp"

namespace kestrune::adapters {

// A quantity of 0 or less removes the level.
struct DepthLevel {
  double price = 0;
  double quantity = 0;
  bool operator==(const DepthLevel&) const = default;
};
using DepthLevels = std::vector<DepthLevel>;

struct DepthSnapshot {
  std::int64_t last_update_id = 0;
  DepthLevels bids;
  DepthLevels asks;
};

struct DepthEvent {
  std::int64_t first_id = 0;           // "U"
  std::int64_t final_id = 0;           // "u"
  std::int64_t previous_final_id = 0;  // "pu"
  DepthLevels bids;
  DepthLevels asks;
};

// A list of [price, quantity] pairs in order; numbers and texts read leniently, so a missing or unreadable value
// (or an element that is no pair) reads as 0. Anything but a list holds no levels.
DepthLevels read_depth_levels(const boost::json::value& levels);
// "lastUpdateId" (unreadable: 0), "bids" and "asks".
DepthSnapshot read_depth_snapshot(const boost::json::value& answer);
// The "depthUpdate" event of one combined-stream frame, ids read leniently (missing: 0); none for a frame that is
// not JSON or holds no such event.
std::optional<DepthEvent> read_depth_event(std::string_view frame);

// The symbol's diff-depth stream, ten updates a second.
std::string depth_stream_url(std::string_view symbol);
// Each snapshot request counts this much against the venue's weight budget.
inline constexpr double depth_snapshot_weight = 20;
// The 1000 best levels a side, on the venue's budget.
VenueCall<DepthSnapshot> depth_snapshot(RestSource& rest, std::string symbol);

}  // namespace kestrune::adapters
