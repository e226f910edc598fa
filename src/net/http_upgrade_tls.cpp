/*
 * Instantiates the upgrade over the TLS stream; code that calls it for that stream links against
 * this copy instead of compiling Beast's templates again.
 */
#include "net/http_upgrade.hpp"

namespace kestrune::net {

template asio::awaitable<void> HttpServer::Impl::upgrade<TlsServerStream>(TlsServerStream stream,
                                                                         http::request<http::string_body> request,
                                                                         const WsHandler& handler, std::string peer,
                                                                         std::uint64_t id);

}  // namespace kestrune::net
