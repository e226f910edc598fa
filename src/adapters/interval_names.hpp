// The names venues give the candle store's kline intervals ("1h"), and the refusal of an interval a venue
// has no bars of: bars of another length under an interval's name would be stored as that interval's for good.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "types/venue.hpp"

namespace kestrune::adapters {

// Pairs of (interval, the venue's name of it).
using IntervalNames = std::span<const std::pair<std::string_view, std::string_view>>;

// The venue's name of `interval`, or "{venue}: unsupported interval {}" when the table lacks it.
std::expected<std::string_view, std::string> venue_interval(IntervalNames names, types::VenueId venue,
                                                            std::string_view interval);

}  // namespace kestrune::adapters
