// Where the adapters' few POST requests go (KuCoin's connection token): the request limiter's budget in the
// program, a recording double in tests.
#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>

#include "adapters/rest_source.hpp"
#include "types/venue.hpp"

namespace kestrune::adapters {

class RestPoster {
public:
  virtual ~RestPoster() = default;
  // One POST without a body on the venue's budget, sent once: the JSON body whatever the HTTP status, or the
  // transport's or the decoding's error text.
  virtual boost::asio::awaitable<JsonAnswer> post(types::VenueId venue, std::string url, double weight) = 0;
};

}  // namespace kestrune::adapters
