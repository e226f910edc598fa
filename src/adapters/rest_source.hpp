// Where the adapters' REST reads go: the request limiter in the program, a recording double in tests.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "types/venue.hpp"

namespace kestrune::adapters {

using JsonAnswer = std::expected<boost::json::value, std::string>;

class RestSource {
public:
  // As command state it is the hub's, and goes by the hub's name.
  static constexpr std::string_view state_name = "h";
  virtual ~RestSource() = default;
  // One GET of the full URL on the venue's budget with that weight: the JSON body, or one error text that
  // adapters pass on unchanged.
  virtual boost::asio::awaitable<JsonAnswer> get(types::VenueId venue, std::string url, double weight) = 0;
};

}  // namespace kestrune::adapters
