// Internal to net/ (the HTTP server's files only): the server's state and the body that serves a connection.
// That body is a template over the plain and the TLS stream, instantiated in files of its own for each
// (http_serve_plain.cpp, http_serve_tls.cpp), and over TLS its WebSocket upgrade (http_upgrade.hpp) in one
// more: Beast's operations over TLS take minutes to compile under the sanitizers, and apart they build side
// by side and a change rebuilds one of them.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include "net/http_server.hpp"
#include "net/http_target.hpp"
#include "net/runtime/wait_queue.hpp"
#include "net/use_tuple.hpp"
#include "net/ws_session_impl.hpp"

namespace kestrune::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

namespace detail {

// How long a refused client may go on sending before the connection closes under it.
inline constexpr std::chrono::milliseconds refusal_linger{2000};

ServerRequest to_server_request(const http::request<http::string_body>& request, std::string peer);
http::response<http::string_body> to_beast_response(ServerResponse response, unsigned version, bool keep_alive);
ServerResponse not_found();
// What a request the server cannot take is answered with before the connection closes: none for a client that
// went, timed out or sent no HTTP at all.
std::optional<ServerResponse> refusal_for(const beast::error_code& read_error);
// A plain request on a path that only speaks WebSocket.
ServerResponse upgrade_required();

}  // namespace detail

// A connection's entry in the server's table, from its accept until its coroutine and (when upgraded) the
// WebSocket's reader and writer have all ended.
struct ServerSession {
  asio::any_io_executor strand;
  std::shared_ptr<asio::cancellation_signal> cancel;  // emitted on the strand only
  std::weak_ptr<WsConnection::Impl> upgraded;
  int running = 1;
};

struct HttpServer::Impl : std::enable_shared_from_this<HttpServer::Impl> {
  Impl(asio::any_io_executor executor, HttpServerOptions options_in, HttpRouter router_in)
      : executor(executor), acceptor(asio::make_strand(executor)), options(std::move(options_in)),
        router(std::move(router_in)) {}

  asio::any_io_executor executor;
  asio::ip::tcp::acceptor acceptor;  // on its strand: the accept loop and the close of a stop
  HttpServerOptions options;
  HttpRouter router;
  std::optional<asio::ssl::context> tls;
  std::atomic<std::uint64_t> accepted{0};
  std::uint16_t bound_port = 0;
  std::size_t accepts = 0;  // on the acceptor's strand

  asio::any_io_executor next_connection_executor() {
    const auto& executors = options.connection_executors;
    return executors.empty() ? executor : executors[accepts++ % executors.size()];
  }

  detail::WakeMutex mutex;  // guards everything below
  detail::WaitQueue stop_waiters{mutex};
  std::unordered_map<std::uint64_t, ServerSession> sessions;
  std::uint64_t next_session = 0;
  bool accepting = true;  // the accept loop has not ended
  bool stopping = false;

  bool ended_locked() const { return !accepting && sessions.empty(); }

  asio::awaitable<void> accept_loop();
  void accept_ended(std::exception_ptr error);
  void spawn_session(asio::ip::tcp::socket socket);
  void session_part_ended(std::uint64_t id);
  bool register_upgrade(std::uint64_t id, const std::shared_ptr<WsConnection::Impl>& connection);
  void cancel_all();
  void cancel_session(std::uint64_t id);

  template <typename Stream>
  asio::awaitable<void> serve(Stream stream, std::string peer, std::uint64_t id);
  template <typename Stream>
  asio::awaitable<void> refuse(Stream& stream, ServerResponse response, unsigned version);
  template <typename Stream>
  asio::awaitable<void> upgrade(Stream stream, http::request<http::string_body> request, const WsHandler& handler,
                                std::string peer, std::uint64_t id);
  // Each in a file of its own (see above).
  asio::awaitable<void> serve_plain(beast::tcp_stream stream, std::string peer, std::uint64_t id);
  asio::awaitable<void> serve_tls(beast::tcp_stream stream, std::string peer, std::uint64_t id);
};

using TlsServerStream = beast::ssl_stream<beast::tcp_stream>;

template <typename Stream>
asio::awaitable<void> HttpServer::Impl::serve(Stream stream, std::string peer, std::uint64_t id) {
  beast::flat_buffer buffer(options.max_header_bytes + options.max_body_bytes);
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(options.max_header_bytes));
    parser.body_limit(options.max_body_bytes);
    beast::get_lowest_layer(stream).expires_after(options.request_timeout);
    // The header first: the parser bounds the request line and the fields each by the limit, the server bounds
    // the two together.
    auto [read_ec, header_bytes] = co_await http::async_read_header(stream, buffer, parser, use_tuple);
    if (!read_ec && header_bytes > options.max_header_bytes) {
      read_ec = http::error::header_limit;
    }
    if (!read_ec && !parser.is_done()) {
      auto [body_ec, body_bytes] = co_await http::async_read(stream, buffer, parser, use_tuple);
      read_ec = body_ec;
    }
    if (read_ec) {
      // Closed, timed out or malformed: the client gets no more from us. Too big: it is told why first.
      if (auto refusal = detail::refusal_for(read_ec)) {
        co_await refuse(stream, std::move(*refusal), parser.get().version());
      }
      break;
    }
    auto request = parser.release();
    const auto path = target_path(request.target());
    std::optional<ServerResponse> refused_upgrade;
    if (websocket::is_upgrade(request)) {
      if (const auto* handler = router.find_websocket(path)) {
        refused_upgrade = router.refuse_upgrade(detail::to_server_request(request, peer));
        if (!refused_upgrade) {
          co_await upgrade(std::move(stream), std::move(request), *handler, std::move(peer), id);
          co_return;
        }
      }
    }
    const auto* handler = router.find_http(path);
    // g++ 12 miscompiles co_await inside ?:, so this stays an if.
    ServerResponse response = detail::not_found();
    // A refused upgrade closes after its answer: the client asked for a connection that will not come.
    const bool keep_alive = request.keep_alive() && !refused_upgrade;
    if (refused_upgrade) {
      response = std::move(*refused_upgrade);
    } else if (router.websocket_only(path)) {
      response = detail::upgrade_required();
    } else if (handler) {
      response = co_await (*handler)(detail::to_server_request(request, peer));
    }
    auto message = detail::to_beast_response(std::move(response), request.version(), keep_alive);
    beast::get_lowest_layer(stream).expires_after(options.request_timeout);
    auto [write_ec, written] = co_await http::async_write(stream, message, use_tuple);
    if (write_ec || !keep_alive) {
      break;
    }
  }
  beast::error_code ignored;
  beast::get_lowest_layer(stream).socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
}

// Answers, then reads and drops what the client still sends for a moment, so that closing with its unread
// bytes does not reset the connection before it has read the answer.
template <typename Stream>
asio::awaitable<void> HttpServer::Impl::refuse(Stream& stream, ServerResponse response, unsigned version) {
  auto message = detail::to_beast_response(std::move(response), version == 0 ? 11 : version, /*keep_alive=*/false);
  beast::get_lowest_layer(stream).expires_after(options.request_timeout);
  auto [write_ec, written] = co_await http::async_write(stream, message, use_tuple);
  if (write_ec) {
    co_return;
  }
  beast::error_code ignored;
  beast::get_lowest_layer(stream).socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  beast::get_lowest_layer(stream).expires_after(std::min<std::chrono::milliseconds>(options.request_timeout, detail::refusal_linger));
  std::array<char, 16 * 1024> scratch{};
  for (std::size_t dropped = 0; dropped <= options.max_header_bytes + options.max_body_bytes;) {
    auto [ec, got] = co_await beast::get_lowest_layer(stream).async_read_some(asio::buffer(scratch), use_tuple);
    if (ec) {
      co_return;
    }
    dropped += got;
  }
}

}  // namespace kestrune::net
