// Copies what one socket reads to another until either side ends: an echo when both are the same socket,
// one direction of a tunnel otherwise. Both sockets belong to the caller, who outlives the await.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace kestrune::fakes {

boost::asio::awaitable<void> pump_bytes(boost::asio::ip::tcp::socket& from, boost::asio::ip::tcp::socket& to);

}  // namespace kestrune::fakes
