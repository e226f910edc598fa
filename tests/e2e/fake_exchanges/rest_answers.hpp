// The REST side of the fakes: the venue named by the Host header answers in its own shapes; a path no fake
// knows gets the venue's empty answer and a line on stderr, so gaps show. Rate-limit faults come first.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "net/http_server.hpp"
#include "stream_book.hpp"
#include "venue_fake.hpp"

namespace kestrune::e2e {

// `oi_stale_ms`: how long ago Bybit's open interest stopped, 0 when it is live.
boost::asio::awaitable<net::ServerResponse> answer_rest(net::ServerRequest request, StreamBook& book,
                                                        std::int64_t oi_stale_ms);

// The request as a fake's ask of `host`, stamped with the wall-clock time.
RestAsk rest_ask(const net::ServerRequest& request, std::string_view host);

net::ServerResponse json_response(int status, std::string body);

}  // namespace kestrune::e2e
