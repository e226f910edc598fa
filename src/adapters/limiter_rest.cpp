/*
 * Passes each request to the shared limiter with its venue and weight unchanged.
 */
#include "adapters/limiter_rest.hpp"

namespace kestrune::adapters {

boost::asio::awaitable<JsonAnswer> LimiterRest::get(types::VenueId venue, std::string url, double weight) {
  co_return co_await limiter_->get(venue, std::move(url), weight);
}

}  // namespace kestrune::adapters
