// The completion token of every net/ await whose failure is an expected outcome: the error code comes back
// as a value in a tuple instead of being thrown.
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace kestrune::net {

inline constexpr auto use_tuple = boost::asio::as_tuple(boost::asio::use_awaitable);

}  // namespace kestrune::net
