// Opens client WebSockets over plain TCP (ws://) or TLS (wss://, certificates verified, SNI set). The
// connect-to override and extra CA of net_overrides.hpp apply; Host and TLS names stay the URL's.
#pragma once

#include <chrono>
#include <expected>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "net/ws_connection.hpp"

namespace kestrune::net {

inline constexpr std::string_view ws_connect_timeout_text = "ws connect timeout";

struct WsConnectOptions {
  // Covers resolve, TCP connect, TLS and the WebSocket handshake; when it passes the error is
  // ws_connect_timeout_text.
  std::chrono::milliseconds timeout{15000};
  WsLimits limits;
};

// Connects on the awaiting coroutine's executor; the connection then runs on the calling task's strand, or on
// a strand of its own when the caller is no task.
boost::asio::awaitable<std::expected<WsConnection, std::string>> ws_connect(std::string url,
                                                                            WsConnectOptions options = {});

}  // namespace kestrune::net
