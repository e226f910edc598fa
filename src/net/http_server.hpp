// HTTP/1.1 server over plain TCP or TLS with path routing and WebSocket upgrade. Each connection runs on its
// own strand; request sizes and read times are bounded so a misbehaving client costs a fixed amount.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "net/ws_connection.hpp"

namespace kestrune::net {

struct ServerRequest {
  std::string method;
  std::string target;  // as sent: origin form "/a?b", or absolute form "http://host/a" when asked as a proxy
  std::string path;    // the target's path without query
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  std::string body;
  std::string peer;  // "ip:port" of the client

  std::optional<std::string_view> header(std::string_view lower_name) const;
};

struct ServerResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // content-length is set from it
};

// Handlers are called on the connection's strand; the router (and what handlers capture) outlives the server.
using HttpHandler = std::function<boost::asio::awaitable<ServerResponse>(ServerRequest)>;
// Runs one upgraded connection; the connection closes when it returns.
using WsHandler = std::function<boost::asio::awaitable<void>(WsConnection, ServerRequest)>;
// Looks at a WebSocket upgrade before its handshake: a response refuses it as plain HTTP, none lets it through.
using WsGate = std::function<std::optional<ServerResponse>(const ServerRequest&)>;

class HttpRouter {
public:
  void route(std::string path, HttpHandler handler);
  void websocket(std::string path, WsHandler handler);
  // Answer every path without a route of their kind; without them such paths get 404.
  void fallback(HttpHandler handler);
  void websocket_fallback(WsHandler handler);
  void websocket_gate(WsGate gate);

  // A path with a WebSocket route of its own and no HTTP route: a plain request there is refused (426).
  bool websocket_only(std::string_view path) const;
  const HttpHandler* find_http(std::string_view path) const;
  const WsHandler* find_websocket(std::string_view path) const;
  std::optional<ServerResponse> refuse_upgrade(const ServerRequest& request) const;

private:
  std::unordered_map<std::string, HttpHandler> http_;
  std::unordered_map<std::string, WsHandler> websocket_;
  HttpHandler fallback_;
  WsHandler websocket_fallback_;
  WsGate websocket_gate_;
};

struct TlsIdentity {
  std::string certificate_chain_pem;
  std::string private_key_pem;
};

struct HttpServerOptions {
  std::string address = "127.0.0.1";
  std::uint16_t port = 0;  // 0 picks a free port
  std::optional<TlsIdentity> tls;
  std::size_t max_header_bytes = 16 * 1024;  // the request line and headers; past it: 431
  std::size_t max_body_bytes = 1024 * 1024;   // past it: 413
  // A request (or the TLS handshake) must arrive whole within this; idle keep-alive connections close after it.
  std::chrono::milliseconds request_timeout{30000};
  WsLimits ws;
  // Accepted connections run on strands of these in turn, spreading them over their threads; none: on
  // strands of the server's executor.
  std::vector<boost::asio::any_io_executor> connection_executors;
};

class HttpServer {
public:
  // Binds and starts accepting on the executor; fails with the bind or TLS set-up error.
  static std::expected<HttpServer, std::string> start(boost::asio::any_io_executor executor,
                                                      HttpServerOptions options, HttpRouter router);
  HttpServer(HttpServer&&) noexcept;
  HttpServer& operator=(HttpServer&&) noexcept;
  // Closes the listener and every connection without waiting.
  ~HttpServer();

  std::uint16_t port() const;
  std::uint64_t connections_accepted() const;
  // Stops accepting, cancels every request and drops every WebSocket, and returns once all have ended and
  // the listener is closed, so the port can be bound again at once. From any executor; the server must
  // outlive the await.
  boost::asio::awaitable<void> stop();

  struct Impl;

private:
  explicit HttpServer(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace kestrune::net
