/*
 * Reads venue names from the venue table and builds source labels from them.
 */
#include "types/venue.hpp"

#include <fmt/format.h>

namespace kestrune::types {
namespace {

constexpr SourceId last_source = 15;

}  // namespace

std::string_view venue_name(VenueId venue) { return venue_info(venue).name; }

std::string_view venue_log_name(VenueId venue) { return venue_info(venue).log_name; }

std::string source_label(SourceId source) {
  // Source 11 gives venue index 5 and an odd bit, so "mexc:spot"; 16 is past the end and gives
  // "binance:perp".
  const auto venue = source > last_source ? venue_table.front().id : static_cast<VenueId>(source >> 1);
  return fmt::format("{}:{}", venue_name(venue), market_text((source & 1U) != 0));
}

}  // namespace kestrune::types
