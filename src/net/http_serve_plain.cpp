/*
 * Hands a plain TCP connection straight to the shared serve coroutine, with no handshake first.
 */
#include "net/http_server_impl.hpp"
#include "net/http_upgrade.hpp"

namespace kestrune::net {

asio::awaitable<void> HttpServer::Impl::serve_plain(beast::tcp_stream stream, std::string peer, std::uint64_t id) {
  co_await serve(std::move(stream), std::move(peer), id);
}

}  // namespace kestrune::net
