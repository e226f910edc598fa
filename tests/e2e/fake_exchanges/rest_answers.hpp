// The REST side of the fakes: the venue named by the Host header answers in its own shapes; a path no fake
// knows gets the venue's empty answer and a line on stderr, so gaps show. Rate-limit faults come first.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "net/http_server.hpp"
#include "stream_book.hpp"

namespace kestrune::e2e {

boost::asio::awaitable<net::ServerResponse> answer_rest(net::ServerRequest request, StreamBook& book);

}  // namespace kestrune::e2e
