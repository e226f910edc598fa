#include "net/http_server.hpp"

#include <array>
#include <mutex>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include "log/log.hpp"
#include "net/ascii.hpp"
#include "net/log_target.hpp"
#include "net/runtime/wait_queue.hpp"
#include "net/use_tuple.hpp"
#include "net/ws_session_impl.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using asio::ip::tcp;

namespace kestrune::net {
namespace {

// How long a refused client may go on sending before the connection closes under it.
constexpr std::chrono::milliseconds refusal_linger{2000};

// The path of an origin-form ("/a?b") or absolute-form ("http://host/a?b") target.
std::string target_path(std::string_view target) {
  if (const auto scheme_end = target.find("://"); scheme_end != std::string_view::npos && !target.starts_with("/")) {
    const auto path_start = target.find('/', scheme_end + 3);
    target = path_start == std::string_view::npos ? std::string_view("/") : target.substr(path_start);
  }
  return std::string(target.substr(0, target.find('?')));
}

ServerRequest to_server_request(const http::request<http::string_body>& request, std::string peer) {
  ServerRequest out;
  out.method = std::string(request.method_string());
  out.target = std::string(request.target());
  out.path = target_path(out.target);
  for (const auto& field : request) {
    out.headers.emplace_back(lower_ascii(field.name_string()), std::string(field.value()));
  }
  out.body = request.body();
  out.peer = std::move(peer);
  return out;
}

http::response<http::string_body> to_beast_response(ServerResponse response, unsigned version, bool keep_alive) {
  http::response<http::string_body> out{static_cast<http::status>(response.status), version};
  for (auto& [name, value] : response.headers) {
    out.set(name, value);
  }
  out.body() = std::move(response.body);
  out.keep_alive(keep_alive);
  out.prepare_payload();
  return out;
}

ServerResponse not_found() {
  return {404, {{"content-type", "text/plain"}}, "not found"};
}

// What a request the server cannot take is answered with before the connection closes: none for a client that
// went, timed out or sent no HTTP at all.
std::optional<ServerResponse> refusal_for(const beast::error_code& read_error) {
  if (read_error == http::error::header_limit) {
    return ServerResponse{431, {{"content-type", "text/plain"}}, "request header fields too large"};
  }
  if (read_error == http::error::body_limit) {
    return ServerResponse{413, {{"content-type", "text/plain"}}, "payload too large"};
  }
  return std::nullopt;
}

// A plain request on a path that only speaks WebSocket.
ServerResponse upgrade_required() {
  return {426, {{"content-type", "text/plain"}, {"upgrade", "websocket"}, {"connection", "Upgrade"}},
          "this path takes WebSocket connections only"};
}

void log_unexpected(std::exception_ptr error) {
  if (!error) {
    return;
  }
  try {
    std::rethrow_exception(error);
  } catch (const boost::system::system_error& e) {
    if (e.code() != asio::error::operation_aborted) {  // aborted: the server is stopping
      log::error(net_target, "http server connection failed: {}", e.what());
    }
  } catch (const std::exception& e) {
    log::error(net_target, "http server connection failed: {}", e.what());
  }
}

}  // namespace

std::optional<std::string_view> ServerRequest::header(std::string_view lower_name) const {
  for (const auto& [name, value] : headers) {
    if (name == lower_name) {
      return value;
    }
  }
  return std::nullopt;
}

void HttpRouter::route(std::string path, HttpHandler handler) {
  http_.insert_or_assign(std::move(path), std::move(handler));
}

void HttpRouter::websocket(std::string path, WsHandler handler) {
  websocket_.insert_or_assign(std::move(path), std::move(handler));
}

void HttpRouter::fallback(HttpHandler handler) {
  fallback_ = std::move(handler);
}

const HttpHandler* HttpRouter::find_http(std::string_view path) const {
  if (const auto found = http_.find(std::string(path)); found != http_.end()) {
    return &found->second;
  }
  return fallback_ ? &fallback_ : nullptr;
}

void HttpRouter::websocket_fallback(WsHandler handler) {
  websocket_fallback_ = std::move(handler);
}

void HttpRouter::websocket_gate(WsGate gate) {
  websocket_gate_ = std::move(gate);
}

std::optional<ServerResponse> HttpRouter::refuse_upgrade(const ServerRequest& request) const {
  return websocket_gate_ ? websocket_gate_(request) : std::nullopt;
}

bool HttpRouter::websocket_only(std::string_view path) const {
  return websocket_.contains(std::string(path)) && !http_.contains(std::string(path));
}

const WsHandler* HttpRouter::find_websocket(std::string_view path) const {
  if (const auto found = websocket_.find(std::string(path)); found != websocket_.end()) {
    return &found->second;
  }
  return websocket_fallback_ ? &websocket_fallback_ : nullptr;
}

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
  tcp::acceptor acceptor;  // on its strand: the accept loop and the close of a stop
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
  void spawn_session(tcp::socket socket);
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
  asio::awaitable<void> serve_tls(beast::tcp_stream stream, std::string peer, std::uint64_t id);
};

asio::awaitable<void> HttpServer::Impl::accept_loop() {
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(asio::make_strand(next_connection_executor()), use_tuple);
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) {
      co_return;
    }
    if (ec) {
      log::warn(net_target, "http server accept: {}", ec.message());
      continue;
    }
    accepted.fetch_add(1);
    // Small event frames leave at once instead of waiting on the peer's delayed acknowledgement (~40 ms).
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    spawn_session(std::move(socket));
  }
}

// On the acceptor's strand. The listener is closed here, before a stop waiting for it can return, so the
// port is free again by then.
void HttpServer::Impl::accept_ended(std::exception_ptr error) {
  log_unexpected(error);
  boost::system::error_code ignored;
  acceptor.close(ignored);
  std::lock_guard lock(mutex);
  accepting = false;
  if (ended_locked()) {
    stop_waiters.wake_all();
  }
}

void HttpServer::Impl::spawn_session(tcp::socket socket) {
  boost::system::error_code ec;
  const auto remote = socket.remote_endpoint(ec);
  auto peer = ec ? std::string("?") : fmt::format("{}:{}", remote.address().to_string(), remote.port());
  auto strand = socket.get_executor();
  beast::tcp_stream stream(std::move(socket));
  std::lock_guard lock(mutex);
  if (stopping) {
    return;  // the socket closes here
  }
  const auto id = next_session++;
  auto cancel = std::make_shared<asio::cancellation_signal>();
  auto work = tls ? serve_tls(std::move(stream), std::move(peer), id) : serve(std::move(stream), std::move(peer), id);
  // Spawned under the lock: the coroutine's slot is bound before a stop (which takes the lock) can post its
  // cancellation, and the spawn only queues the coroutine on its strand, so nothing of it runs here.
  asio::co_spawn(strand, std::move(work),
                 asio::bind_cancellation_slot(cancel->slot(), [self = shared_from_this(), id](std::exception_ptr e) {
                   log_unexpected(e);
                   self->session_part_ended(id);
                 }));
  sessions.emplace(id, ServerSession{strand, std::move(cancel), {}, 1});
}

void HttpServer::Impl::session_part_ended(std::uint64_t id) {
  std::lock_guard lock(mutex);
  const auto found = sessions.find(id);
  if (found == sessions.end() || --found->second.running > 0) {
    return;
  }
  sessions.erase(found);
  if (stopping && ended_locked()) {
    stop_waiters.wake_all();
  }
}

// On the session's strand. False when the server is stopping: the connection is not to be used.
bool HttpServer::Impl::register_upgrade(std::uint64_t id, const std::shared_ptr<WsConnection::Impl>& connection) {
  std::lock_guard lock(mutex);
  auto& session = sessions.at(id);
  session.upgraded = connection;
  ++session.running;  // the reader and writer end after the handler, each on its own
  return !stopping;
}

void HttpServer::Impl::cancel_all() {
  std::lock_guard lock(mutex);
  if (stopping) {
    return;
  }
  stopping = true;
  asio::post(acceptor.get_executor(), [self = shared_from_this()] {
    boost::system::error_code ignored;
    self->acceptor.close(ignored);
  });
  for (const auto& [id, session] : sessions) {
    asio::post(session.strand, [self = shared_from_this(), id] { self->cancel_session(id); });
  }
}

// On the session's strand, where its coroutine runs and where its entry is erased, so the entry found here
// stays valid until this returns.
void HttpServer::Impl::cancel_session(std::uint64_t id) {
  std::shared_ptr<asio::cancellation_signal> cancel;
  std::shared_ptr<WsConnection::Impl> upgraded;
  {
    std::lock_guard lock(mutex);
    const auto found = sessions.find(id);
    if (found == sessions.end()) {
      return;
    }
    cancel = found->second.cancel;
    upgraded = found->second.upgraded.lock();
  }
  // The socket is closed as well: a handler may be waiting on a send that no cancellation reaches.
  if (upgraded) {
    upgraded->abort(/*discard_inbox=*/true);
  }
  cancel->emit(asio::cancellation_type::terminal);
}

asio::awaitable<void> HttpServer::Impl::serve_tls(beast::tcp_stream stream, std::string peer, std::uint64_t id) {
  beast::ssl_stream<beast::tcp_stream> tls_stream(std::move(stream), *tls);
  beast::get_lowest_layer(tls_stream).expires_after(options.request_timeout);
  auto [ec] = co_await tls_stream.async_handshake(asio::ssl::stream_base::server, use_tuple);
  if (ec) {
    co_return;
  }
  co_await serve(std::move(tls_stream), std::move(peer), id);
}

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
      if (auto refusal = refusal_for(read_ec)) {
        co_await refuse(stream, std::move(*refusal), parser.get().version());
      }
      break;
    }
    auto request = parser.release();
    const auto path = target_path(request.target());
    std::optional<ServerResponse> refused_upgrade;
    if (websocket::is_upgrade(request)) {
      if (const auto* handler = router.find_websocket(path)) {
        refused_upgrade = router.refuse_upgrade(to_server_request(request, peer));
        if (!refused_upgrade) {
          co_await upgrade(std::move(stream), std::move(request), *handler, std::move(peer), id);
          co_return;
        }
      }
    }
    const auto* handler = router.find_http(path);
    // g++ 12 miscompiles co_await inside ?:, so this stays an if.
    ServerResponse response = not_found();
    // A refused upgrade closes after its answer: the client asked for a connection that will not come.
    const bool keep_alive = request.keep_alive() && !refused_upgrade;
    if (refused_upgrade) {
      response = std::move(*refused_upgrade);
    } else if (router.websocket_only(path)) {
      response = upgrade_required();
    } else if (handler) {
      response = co_await (*handler)(to_server_request(request, peer));
    }
    auto message = to_beast_response(std::move(response), request.version(), keep_alive);
    beast::get_lowest_layer(stream).expires_after(options.request_timeout);
    auto [write_ec, written] = co_await http::async_write(stream, message, use_tuple);
    if (write_ec || !keep_alive) {
      break;
    }
  }
  beast::error_code ignored;
  beast::get_lowest_layer(stream).socket().shutdown(tcp::socket::shutdown_send, ignored);
}

// Answers, then reads and drops what the client still sends for a moment, so that closing with its unread
// bytes does not reset the connection before it has read the answer.
template <typename Stream>
asio::awaitable<void> HttpServer::Impl::refuse(Stream& stream, ServerResponse response, unsigned version) {
  auto message = to_beast_response(std::move(response), version == 0 ? 11 : version, /*keep_alive=*/false);
  beast::get_lowest_layer(stream).expires_after(options.request_timeout);
  auto [write_ec, written] = co_await http::async_write(stream, message, use_tuple);
  if (write_ec) {
    co_return;
  }
  beast::error_code ignored;
  beast::get_lowest_layer(stream).socket().shutdown(tcp::socket::shutdown_send, ignored);
  beast::get_lowest_layer(stream).expires_after(std::min<std::chrono::milliseconds>(options.request_timeout, refusal_linger));
  std::array<char, 16 * 1024> scratch{};
  for (std::size_t dropped = 0; dropped <= options.max_header_bytes + options.max_body_bytes;) {
    auto [ec, got] = co_await beast::get_lowest_layer(stream).async_read_some(asio::buffer(scratch), use_tuple);
    if (ec) {
      co_return;
    }
    dropped += got;
  }
}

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
  co_await handler(WsConnection(std::move(session)), to_server_request(request, std::move(peer)));
}

std::expected<HttpServer, std::string> HttpServer::start(asio::any_io_executor executor, HttpServerOptions options,
                                                         HttpRouter router) {
  auto impl = std::make_shared<Impl>(executor, std::move(options), std::move(router));
  const auto& opts = impl->options;
  if (opts.tls) {
    impl->tls.emplace(asio::ssl::context::tls_server);
    boost::system::error_code ec;
    impl->tls->use_certificate_chain(asio::buffer(opts.tls->certificate_chain_pem), ec);
    if (!ec) {
      impl->tls->use_private_key(asio::buffer(opts.tls->private_key_pem), asio::ssl::context::pem, ec);
    }
    if (ec) {
      return std::unexpected(fmt::format("http server tls: {}", ec.message()));
    }
  }
  boost::system::error_code ec;
  const auto address = asio::ip::make_address(opts.address, ec);
  if (ec) {
    return std::unexpected(fmt::format("http server address '{}': {}", opts.address, ec.message()));
  }
  const tcp::endpoint endpoint(address, opts.port);
  auto& acceptor = impl->acceptor;
  if (acceptor.open(endpoint.protocol(), ec); !ec) {
    acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (acceptor.bind(endpoint, ec); !ec) {
      acceptor.listen(asio::socket_base::max_listen_connections, ec);
    }
  }
  if (ec) {
    return std::unexpected(fmt::format("http server listen on {}:{}: {}", opts.address, opts.port, ec.message()));
  }
  impl->bound_port = acceptor.local_endpoint(ec).port();
  asio::co_spawn(acceptor.get_executor(), [impl] { return impl->accept_loop(); },
                 [impl](std::exception_ptr error) { impl->accept_ended(error); });
  return HttpServer(std::move(impl));
}

HttpServer::HttpServer(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpServer::HttpServer(HttpServer&&) noexcept = default;
HttpServer& HttpServer::operator=(HttpServer&& other) noexcept {
  if (this != &other) {
    if (impl_) {
      impl_->cancel_all();
    }
    impl_ = std::move(other.impl_);
  }
  return *this;
}

HttpServer::~HttpServer() {
  if (impl_) {
    impl_->cancel_all();
  }
}

std::uint16_t HttpServer::port() const {
  return impl_->bound_port;
}

std::uint64_t HttpServer::connections_accepted() const {
  return impl_->accepted.load();
}

asio::awaitable<void> HttpServer::stop() {
  auto impl = impl_;  // the waiters' owner stays alive until they have run
  impl->cancel_all();
  co_await detail::async_wait_ready(impl->mutex, impl->stop_waiters, [raw = impl.get()] { return raw->ended_locked(); },
                                    co_await asio::this_coro::executor, asio::use_awaitable);
}

}  // namespace kestrune::net
