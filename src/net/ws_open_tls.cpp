#include "net/ws_open.hpp"

#include <boost/asio/ssl/host_name_verification.hpp>
#include <fmt/format.h>
#include <openssl/ssl.h>

#include "net/trust_store.hpp"

namespace asio = boost::asio;

namespace kestrune::net {

asio::awaitable<std::expected<WsConnection, std::string>> ws_open_tls(asio::any_io_executor strand, WsTarget target,
                                                                     WsLimits limits,
                                                                     std::shared_ptr<const NetOverrides> overrides) {
  auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
  const auto store = trust_store(overrides->extra_ca_pem);
  if (!store) {
    co_return std::unexpected(fmt::format("ws {}", store.error()));
  }
  SSL_CTX_set1_cert_store(context->native_handle(), *store);
  context->set_verify_mode(asio::ssl::verify_peer);
  TlsWs ws(strand, *context);
  auto& tls = ws.next_layer().next_layer();
  if (SSL_set_tlsext_host_name(tls.native_handle(), target.host.c_str()) != 1) {
    co_return std::unexpected(fmt::format("ws tls: cannot set server name '{}'", target.host));
  }
  tls.set_verify_callback(asio::ssl::host_name_verification(target.host));
  if (auto connected = co_await ws_connect_tcp(boost::beast::get_lowest_layer(ws), target, *overrides); !connected) {
    co_return std::unexpected(connected.error());
  }
  auto [tls_ec] = co_await tls.async_handshake(asio::ssl::stream_base::client, use_tuple);
  if (tls_ec) {
    co_return std::unexpected(ws_failure("tls handshake", tls_ec));
  }
  if (auto shaken = co_await ws_handshake(ws, target); !shaken) {
    co_return std::unexpected(shaken.error());
  }
  auto session = std::make_shared<WsSession<TlsWs>>(std::move(ws), limits);
  session->keep_alive_ = context;
  session->start();
  co_return WsConnection(std::move(session));
}

}  // namespace kestrune::net
