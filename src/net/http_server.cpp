/*
 * Listens for connections and runs each as a session coroutine on a strand of its own. start()
 * binds and spawns accept_loop, which passes accepted sockets to spawn_session; the session then
 * runs in serve_plain or serve_tls until session_part_ended drops its table entry. The table and
 * the stopping and accepting flags are touched from several strands, so one mutex guards them. A
 * stop posts the closing and cancelling to the strands that own the objects, and whichever part
 * ends last wakes the waiters. Route lookup and message conversion are here too.
 */
#include "net/http_server_impl.hpp"

#include <mutex>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "log/log.hpp"
#include "net/ascii.hpp"
#include "net/log_target.hpp"

namespace kestrune::net {
namespace {

// A null pointer means the coroutine ended normally. system_error must be caught first: it derives
// from std::exception, so the other branch would log every abort as a failure.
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

namespace detail {

ServerRequest to_server_request(const http::request<http::string_body>& request, std::string peer) {
  ServerRequest out;
  out.method = std::string(request.method_string());
  out.target = std::string(request.target());
  out.path = target_path(out.target);
  for (const auto& field : request) {
    // Lower-casing here is what lets ServerRequest::header compare names exactly. A repeated field
    // keeps one entry per occurrence.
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
  // Edits the Connection field, so it runs after the handler's headers, which could otherwise
  // overwrite it.
  out.keep_alive(keep_alive);
  // Derives Content-Length from the body, so the body must already be in place.
  out.prepare_payload();
  return out;
}

ServerResponse not_found() {
  return {404, {{"content-type", "text/plain"}}, "not found"};
}

// Only the two size limits have an answer; any other read error, such as a closed connection,
// yields none.
std::optional<ServerResponse> refusal_for(const beast::error_code& read_error) {
  if (read_error == http::error::header_limit) {
    return ServerResponse{431, {{"content-type", "text/plain"}}, "request header fields too large"};
  }
  if (read_error == http::error::body_limit) {
    return ServerResponse{413, {{"content-type", "text/plain"}}, "payload too large"};
  }
  return std::nullopt;
}

// HTTP requires a 426 to name the wanted protocol in Upgrade, and Connection has to list that
// field.
ServerResponse upgrade_required() {
  return {426, {{"content-type", "text/plain"}, {"upgrade", "websocket"}, {"connection", "Upgrade"}},
          "this path takes WebSocket connections only"};
}

}  // namespace detail

// The first match wins. The view points into this request's headers, so it must not outlive them.
std::optional<std::string_view> ServerRequest::header(std::string_view lower_name) const {
  for (const auto& [name, value] : headers) {
    if (name == lower_name) {
      return value;
    }
  }
  return std::nullopt;
}

// Registering a path again replaces its earlier handler.
void HttpRouter::route(std::string path, HttpHandler handler) {
  http_.insert_or_assign(std::move(path), std::move(handler));
}

void HttpRouter::websocket(std::string path, WsHandler handler) {
  websocket_.insert_or_assign(std::move(path), std::move(handler));
}

void HttpRouter::fallback(HttpHandler handler) {
  fallback_ = std::move(handler);
}

// Paths match exactly: with only "/a" routed, "/a/" gets the fallback, or null if none is set. The
// pointer refers into the router, so it is valid only while the router lives.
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

// Fallbacks do not count here: a path that only websocket_fallback would serve gives false, as
// does one with both kinds of route.
bool HttpRouter::websocket_only(std::string_view path) const {
  return websocket_.contains(std::string(path)) && !http_.contains(std::string(path));
}

const WsHandler* HttpRouter::find_websocket(std::string_view path) const {
  if (const auto found = websocket_.find(std::string(path)); found != websocket_.end()) {
    return &found->second;
  }
  return websocket_fallback_ ? &websocket_fallback_ : nullptr;
}

asio::awaitable<void> HttpServer::Impl::accept_loop() {
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(asio::make_strand(next_connection_executor()), use_tuple);
    // The is_open test catches an accept that succeeded just before the listener was closed; its
    // socket closes as the coroutine returns.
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
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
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
  // When the listener is the last thing to end, no session_part_ended follows, so the waiters are
  // woken here.
  if (ended_locked()) {
    stop_waiters.wake_all();
  }
}

void HttpServer::Impl::spawn_session(asio::ip::tcp::socket socket) {
  boost::system::error_code ec;
  const auto remote = socket.remote_endpoint(ec);
  auto peer = ec ? std::string("?") : fmt::format("{}:{}", remote.address().to_string(), remote.port());
  // Taken before the socket is moved away. It is the strand accept_loop made for this connection,
  // and cancel_session is later posted to it.
  auto strand = socket.get_executor();
  beast::tcp_stream stream(std::move(socket));
  std::lock_guard lock(mutex);
  // cancel_all has already walked the table by now, so a session added here would never be
  // cancelled.
  if (stopping) {
    return;  // the socket closes here
  }
  const auto id = next_session++;
  auto cancel = std::make_shared<asio::cancellation_signal>();
  // The call only builds a suspended coroutine that owns the stream. Its frame holds a bare this,
  // which the completion handler's self keeps alive.
  auto work = tls ? serve_tls(std::move(stream), std::move(peer), id)
                   : serve_plain(std::move(stream), std::move(peer), id);
  // Spawned under the lock: the coroutine's slot is bound before a stop (which takes the lock) can post its
  // cancellation, and the spawn only queues the coroutine on its strand, so nothing of it runs here.
  asio::co_spawn(strand, std::move(work),
                 asio::bind_cancellation_slot(cancel->slot(), [self = shared_from_this(), id](std::exception_ptr e) {
                   log_unexpected(e);
                   self->session_part_ended(id);
                 }));
  // The count starts at 1 for the serve coroutine. The entry is added under the same lock as the
  // spawn, so session_part_ended cannot look for it too early.
  sessions.emplace(id, ServerSession{strand, std::move(cancel), {}, 1});
}

// Counts down the parts of a session. A plain one goes from 1 to 0 and is erased; an upgraded one
// was raised to 2 by register_upgrade, so the first call leaves 1 and the second erases it.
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
  // The entry must exist, as at() throws otherwise; it does while the serve coroutine still counts
  // as running.
  auto& session = sessions.at(id);
  session.upgraded = connection;
  ++session.running;  // the reader and writer end after the handler, each on its own
  // A cancel_session that ran before this call found no upgraded connection to abort, so the
  // caller has to learn of the stop from this result.
  return !stopping;
}

void HttpServer::Impl::cancel_all() {
  std::lock_guard lock(mutex);
  // stop(), the destructor and move assignment can all come here, so a repeated call does nothing.
  if (stopping) {
    return;
  }
  stopping = true;
  asio::post(acceptor.get_executor(), [self = shared_from_this()] {
    boost::system::error_code ignored;
    self->acceptor.close(ignored);
  });
  for (const auto& [id, session] : sessions) {
    // Posted, never run inline, because cancel_session locks the mutex held here. Only the id
    // travels, since the session may have ended by the time it runs.
    asio::post(session.strand, [self = shared_from_this(), id] { self->cancel_session(id); });
  }
}

// On the session's strand, where its coroutine runs and where its entry is erased, so the entry found here
// stays valid until this returns.
void HttpServer::Impl::cancel_session(std::uint64_t id) {
  // Copied out so that the abort and the emit happen without the lock: either may run handlers
  // that take it. The shared pointer also keeps the signal alive through its own emit.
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

std::expected<HttpServer, std::string> HttpServer::start(asio::any_io_executor executor, HttpServerOptions options,
                                                         HttpRouter router) {
  auto impl = std::make_shared<Impl>(executor, std::move(options), std::move(router));
  const auto& opts = impl->options;
  if (opts.tls) {
    impl->tls.emplace(asio::ssl::context::tls_server);
    boost::system::error_code ec;
    impl->tls->use_certificate_chain(asio::buffer(opts.tls->certificate_chain_pem), ec);
    // The key is loaded only if the chain was accepted, since its call would overwrite the chain's
    // error.
    if (!ec) {
      impl->tls->use_private_key(asio::buffer(opts.tls->private_key_pem), asio::ssl::context::pem, ec);
    }
    if (ec) {
      return std::unexpected(fmt::format("http server tls: {}", ec.message()));
    }
  }
  boost::system::error_code ec;
  // Takes numeric addresses only; a host name such as "localhost" is an error here, not looked up.
  const auto address = asio::ip::make_address(opts.address, ec);
  if (ec) {
    return std::unexpected(fmt::format("http server address '{}': {}", opts.address, ec.message()));
  }
  const asio::ip::tcp::endpoint endpoint(address, opts.port);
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
  // Read back from the socket because a requested port of 0 lets the system choose one.
  impl->bound_port = acceptor.local_endpoint(ec).port();
  // Both lambdas hold impl, so the state outlives the HttpServer object until the accept loop has
  // ended.
  asio::co_spawn(acceptor.get_executor(), [impl] { return impl->accept_loop(); },
                 [impl](std::exception_ptr error) { impl->accept_ended(error); });
  return HttpServer(std::move(impl));
}

HttpServer::HttpServer(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpServer::HttpServer(HttpServer&&) noexcept = default;
HttpServer& HttpServer::operator=(HttpServer&& other) noexcept {
  // The server being replaced is cancelled but not awaited. Without the self-assignment test, a
  // server assigned to itself would be stopped.
  if (this != &other) {
    if (impl_) {
      impl_->cancel_all();
    }
    impl_ = std::move(other.impl_);
  }
  return *this;
}

HttpServer::~HttpServer() {
  // Null after a move, when the new owner is responsible for the stop.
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
  // Also waits when an earlier call already began the stop. The raw pointer in the predicate is
  // covered by the local impl, which lives in this coroutine's frame.
  co_await detail::async_wait_ready(impl->mutex, impl->stop_waiters, [raw = impl.get()] { return raw->ended_locked(); },
                                    co_await asio::this_coro::executor, asio::use_awaitable);
}

}  // namespace kestrune::net

