// Internal to net/ (the HTTP server's files only): a connection's WebSocket upgrade (see http_server_impl.hpp).
#pragma once

#include "net/http_server_impl.hpp"

namespace kestrune::net {

template <typename Stream>
asio::awaitable<void> HttpServer::Impl::upgrade(Stream stream, http::request<http::string_body> request,
                                                const WsHandler& handler, std::string peer, std::uint64_t id) {
  using Ws = WsStream<Stream>;
  beast::get_lowest_layer(stream).expires_never();  // the WebSocket keeps its own timers
  Ws ws(std::move(stream));
  configure_ws(ws, beast::role_type::server);
  auto [ec] = co_await ws.async_accept(request, use_tuple);
  if (ec) {
    co_return;
  }
  auto session = std::make_shared<WsSession<Ws>>(std::move(ws), options.ws);
  const bool usable = register_upgrade(id, session);
  session->start([self = shared_from_this(), id] { self->session_part_ended(id); });
  if (!usable) {
    session->abort(/*discard_inbox=*/true);
    co_return;
  }
  co_await handler(WsConnection(std::move(session)), detail::to_server_request(request, std::move(peer)));
}

}  // namespace kestrune::net
