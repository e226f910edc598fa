/*
 * Sends a venue's GET through its source, under the id venue() gives.
 */
#include "adapters/rest_venue.hpp"

namespace kestrune::adapters {

VenueCall<boost::json::value> RestVenue::get(std::string url, double weight) {
  co_return co_await rest_->get(venue(), std::move(url), weight);
}

}  // namespace kestrune::adapters
