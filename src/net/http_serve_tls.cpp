// The upgrade over TLS is instantiated in http_upgrade_tls.cpp.
#include "net/http_server_impl.hpp"

namespace kestrune::net {

asio::awaitable<void> HttpServer::Impl::serve_tls(beast::tcp_stream stream, std::string peer, std::uint64_t id) {
  TlsServerStream tls_stream(std::move(stream), *tls);
  // Bounds the handshake, so a client that connects and stays silent cannot hold the session
  // beyond request_timeout.
  beast::get_lowest_layer(tls_stream).expires_after(options.request_timeout);
  auto [ec] = co_await tls_stream.async_handshake(asio::ssl::stream_base::server, use_tuple);
  // A failed handshake leaves no channel to answer on, so the session just ends.
  if (ec) {
    co_return;
  }
  co_await serve(std::move(tls_stream), std::move(peer), id);
}

}  // namespace kestrune::net
