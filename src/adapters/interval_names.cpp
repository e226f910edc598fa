/*
 * Looks an interval up in a venue's table by exact text, the first match winning.
 */
#include "adapters/interval_names.hpp"

#include <fmt/format.h>

namespace kestrune::adapters {

std::expected<std::string_view, std::string> venue_interval(IntervalNames names, types::VenueId venue,
                                                            std::string_view interval) {
  for (const auto& [name, venue_name] : names) {
    if (name == interval) {
      // This view is the table's own, not a copy, so the text behind the table must outlive it.
      return venue_name;
    }
  }
  return std::unexpected(fmt::format("{}: unsupported interval {}", types::venue_name(venue), interval));
}

}  // namespace kestrune::adapters
