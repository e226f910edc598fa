// Internal to net/ (the client connector's files only): one opening of a client WebSocket per stream kind,
// each in a file of its own, and the WebSocket handshake over TLS in one more, as Beast's operations over TLS
// take minutes to compile under the sanitizers.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/system/error_code.hpp>

#include "net/net_overrides.hpp"
#include "net/use_tuple.hpp"
#include "net/ws_session_impl.hpp"

namespace kestrune::net {

struct WsTarget {
  bool tls = false;
  std::string host;
  std::uint16_t port = 0;
  std::string host_header;  // host, plus ":port" when it is not the scheme's default
  std::string resource;     // path and query
};

std::string ws_failure(std::string_view stage, const boost::system::error_code& ec);

// Resolves and connects the lowest layer, to the connect-to override's address when one names the host.
boost::asio::awaitable<std::expected<void, std::string>> ws_connect_tcp(boost::beast::tcp_stream& stream,
                                                                        const WsTarget& target,
                                                                        const NetOverrides& overrides);

template <typename Ws>
boost::asio::awaitable<std::expected<void, std::string>> ws_handshake(Ws& ws, const WsTarget& target) {
  configure_ws(ws, boost::beast::role_type::client);
  ws.next_layer().expect_http_head();
  auto [ec] = co_await ws.async_handshake(target.host_header, target.resource, use_tuple);
  if (ec) {
    co_return std::unexpected(ws_failure("handshake", ec));
  }
  co_return std::expected<void, std::string>{};
}

// Over TLS in ws_handshake_tls.cpp, apart from the TLS opening.
extern template boost::asio::awaitable<std::expected<void, std::string>> ws_handshake<TlsWs>(TlsWs& ws,
                                                                                          const WsTarget& target);

boost::asio::awaitable<std::expected<WsConnection, std::string>> ws_open_plain(
    boost::asio::any_io_executor strand, WsTarget target, WsLimits limits,
    std::shared_ptr<const NetOverrides> overrides);
boost::asio::awaitable<std::expected<WsConnection, std::string>> ws_open_tls(
    boost::asio::any_io_executor strand, WsTarget target, WsLimits limits,
    std::shared_ptr<const NetOverrides> overrides);

}  // namespace kestrune::net
