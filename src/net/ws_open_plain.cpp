#include "net/ws_open.hpp"

namespace kestrune::net {

boost::asio::awaitable<std::expected<WsConnection, std::string>> ws_open_plain(
    boost::asio::any_io_executor strand, WsTarget target, WsLimits limits,
    std::shared_ptr<const NetOverrides> overrides) {
  PlainWs ws(strand);
  if (auto connected = co_await ws_connect_tcp(boost::beast::get_lowest_layer(ws), target, *overrides);
      !connected) {
    co_return std::unexpected(connected.error());
  }
  if (auto shaken = co_await ws_handshake(ws, target); !shaken) {
    co_return std::unexpected(shaken.error());
  }
  auto session = std::make_shared<WsSession<PlainWs>>(std::move(ws), limits);
  session->start();
  co_return WsConnection(std::move(session));
}

}  // namespace kestrune::net
