// The venue registry: one adapter per venue, built once in venue order and never changed afterwards, and
// the lookup by venue index through which the hub, its tasks and the pollers reach an adapter.
#pragma once

#include <memory>
#include <vector>

#include "adapters/rest_source.hpp"
#include "adapters/venue.hpp"

namespace kestrune::adapters {

using VenueList = std::vector<std::shared_ptr<Venue>>;

// Every adapter of this build, in venue index order, each sending its REST reads to `rest` (the program: the
// request limiter; tests: a recording source).
VenueList venue_registry(const std::shared_ptr<RestSource>& rest);

// The first adapter whose venue() is `venue`, or null when the list has none.
std::shared_ptr<Venue> find_adapter(const VenueList& adapters, types::VenueId venue);
// The first adapter whose venue() is `venue`. Asking for a venue the list lacks is an internal fault
// (std::logic_error): callers pass only indices from the hub's own tables.
std::shared_ptr<Venue> adapter_for(const VenueList& adapters, types::VenueId venue);

}  // namespace kestrune::adapters
