// What the adapters that read a venue's REST interface share: the source their requests go through on the
// venue's own budget, the clock that stamps their records, and the reading of one answer into a result.
#pragma once

#include <memory>
#include <string>
#include <type_traits>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "adapters/rest_source.hpp"
#include "adapters/venue.hpp"
#include "types/clock.hpp"

namespace kestrune::adapters {

namespace detail {

template <typename T>
struct VenueResultOf {
  using type = VenueResult<T>;
};
template <typename T>
struct VenueResultOf<VenueResult<T>> {
  using type = VenueResult<T>;
};

}  // namespace detail

// What a reader of answers gives, as an operation's result: a record, or a result with an error of its own.
template <typename Read>
using ReadResult = typename detail::VenueResultOf<std::invoke_result_t<Read&, const boost::json::value&>>::type;

class RestVenue : public Venue {
protected:
  // The clock must outlive the adapter (the system clock does).
  RestVenue(std::shared_ptr<RestSource> rest, const types::Clock& clock) : rest_(std::move(rest)), clock_(clock) {}

  // One GET on this venue's budget: the JSON answer, or the request's error text.
  VenueCall<boost::json::value> get(std::string url, double weight = 1);

  // One GET whose answer `read` turns into the result; the request's error passes through unchanged.
  // The call is awaited at once, so `read` may refer to the caller's arguments.
  template <typename Read>
  boost::asio::awaitable<ReadResult<Read>> get_read(std::string url, Read read, double weight = 1) {
    auto answer = co_await get(std::move(url), weight);
    if (!answer) {
      co_return std::unexpected(answer.error());
    }
    co_return read(*answer);
  }

  std::shared_ptr<RestSource> rest_;
  const types::Clock& clock_;
};

}  // namespace kestrune::adapters
