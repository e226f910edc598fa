/*
 * Runs a scripted HTTP and WebSocket server on loopback, on its own io_context and threads. Each
 * request or connection looks up its route in the shared State, is recorded there, and then gets
 * its reply or its steps. Tests set routes and read the records from their own thread; one mutex
 * guards both, and record() wakes wait_for after each change. Query and compression helpers serve
 * the responders, and a separate listener accepts connections without ever answering.
 */
#include "fakes/fake_server.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/url/parse.hpp>
#include <fmt/format.h>
#include <zlib.h>

#include "fakes/loopback_acceptor.hpp"
#include "fakes/test_certs.hpp"
#include "net/use_tuple.hpp"

namespace asio = boost::asio;

namespace kestrune::fakes {

// Gives the decoded value of the first parameter with that name; a target that does not parse
// counts as having none.
std::optional<std::string> query_value(const net::ServerRequest& request, std::string_view name) {
  const auto target = boost::urls::parse_origin_form(request.target);
  if (!target) {
    return std::nullopt;
  }
  const auto found = target->params().find(name);
  if (found == target->params().end()) {
    return std::nullopt;
  }
  return std::string((*found).value);
}

std::optional<std::int64_t> query_number(const net::ServerRequest& request, std::string_view name) {
  const auto text = query_value(request, name);
  if (!text) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  // The number must fill the whole value: "12" gives 12, while "12x", an empty value, "+5" or an
  // overflow gives nothing.
  if (error != std::errc() || end != text->data() + text->size()) {
    return std::nullopt;
  }
  return value;
}

namespace {

using net::use_tuple;

// How often an await step looks at what the client sent (as wait_for does).
constexpr std::chrono::milliseconds await_recheck{5};

// The wait's result is taken as a value and dropped; the timer lives in the coroutine frame for as
// long as the wait lasts.
asio::awaitable<void> pause_for(std::chrono::milliseconds duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  (void)co_await timer.async_wait(use_tuple);
}

}  // namespace

WsStep ws_send(net::WsFrame frame) {
  return {WsStep::Kind::send, std::move(frame)};
}
// The count is how many times the same frame is pushed, without waiting for the client to take it.
WsStep ws_flood(net::WsFrame frame, std::size_t count) {
  return {WsStep::Kind::flood, std::move(frame), count};
}
WsStep ws_pause(std::chrono::milliseconds pause) {
  return {WsStep::Kind::pause, {}, 1, pause};
}
// Waits for a frame equal to this one as a whole, and one that arrived before the step began also
// satisfies it.
WsStep ws_await(net::WsFrame frame) {
  return {WsStep::Kind::await_frame, std::move(frame)};
}
WsStep ws_close(std::uint16_t code, std::string reason) {
  return {WsStep::Kind::close, net::WsFrame::close(code, std::move(reason))};
}
WsStep ws_drop() {
  return {WsStep::Kind::drop};
}

std::string compress(std::string_view data, net::Compression compression) {
  // The window and hash sized to the data: the full 15 bits and memory level 9 cost a quarter of a megabyte
  // zeroed per call, which dwarfs a small frame; large inputs compress as before.
  const int size_bits = std::clamp(static_cast<int>(std::bit_width(data.size())), 9, 15);
  // zlib reads the format from this number: 16 added means a gzip wrapper, a plain value a zlib
  // one, a negative value raw deflate. For 1000 bytes, size_bits is 10, giving 26, 10 or -10.
  const int window_bits = compression == net::Compression::gzip   ? size_bits + 16
                          : compression == net::Compression::zlib ? size_bits
                                                                  : -size_bits;
  // Follows the window: 9 to 15 bits give levels 3 to 9, within zlib's range of 1 to 9.
  const int memory_level = size_bits - 6;
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, window_bits, memory_level, Z_DEFAULT_STRATEGY);
  // deflateBound covers the worst case, so the single deflate call with Z_FINISH below has room to
  // write everything; the string is then cut to the bytes written.
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  // zlib's input pointer is not const by default, but deflate only reads through it.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string gzip(std::string_view data) {
  return compress(data, net::Compression::gzip);
}

net::WsFrame gzip_frame(std::string_view text) {
  return net::WsFrame::binary(gzip(text));
}

// What the server's handlers and the test's thread share. Options, keys and server are set in the
// constructor before the threads start, so they are read without the mutex.
struct FakeServer::State {
  FakeServerOptions options;
  TestPki pki;
  asio::io_context io;
  std::optional<net::HttpServer> server;
  std::vector<std::thread> threads;

  mutable std::mutex mutex;  // guards everything below
  mutable std::condition_variable changed;
  std::map<std::string, FakeResponder, std::less<>> routes;
  FakeResponder any_route;  // for the paths without a route of their own
  std::map<std::string, WsScript, std::less<>> ws_routes;
  std::vector<net::ServerRequest> requests;
  std::vector<net::WsFrame> ws_received;
  std::uint64_t ws_sent = 0;
  std::uint64_t ws_slow_closes = 0;

  // Makes a change under the mutex and notifies after releasing it, so a woken waiter does not
  // block on it at once. The change must not call anything that locks the same mutex, such as
  // has_received.
  template <typename F>
  void record(F&& change) {
    {
      std::lock_guard lock(mutex);
      change();
    }
    changed.notify_all();
  }

  bool has_received(const net::WsFrame& frame) const {
    std::lock_guard lock(mutex);
    return std::find(ws_received.begin(), ws_received.end(), frame) != ws_received.end();
  }

  asio::awaitable<net::ServerResponse> answer(net::ServerRequest request);
  asio::awaitable<void> run_ws(net::WsConnection connection, net::ServerRequest request);
  asio::awaitable<void> read_ws(net::WsConnection& connection, const WsScript& script);
  asio::awaitable<bool> run_step(net::WsConnection& connection, const WsStep& step);
  asio::awaitable<void> run_steps(net::WsConnection& connection, std::vector<WsStep> steps);
};

// The responder is copied under the lock and called after it is released, so it may use the fake's
// own methods or take other locks, and several may run at once on different threads.
asio::awaitable<net::ServerResponse> FakeServer::State::answer(net::ServerRequest request) {
  FakeResponder responder;
  {
    std::lock_guard lock(mutex);
    if (const auto found = routes.find(request.path); found != routes.end()) {
      responder = found->second;
    } else {
      responder = any_route;
    }
  }
  const FakeReply reply = responder ? responder(request) : FakeReply{404, {}, "no fake route"};
  // Recorded after the responder has run but before the reply is sent: a client holding its reply
  // finds the request counted, while a responder that asks for the count sees earlier requests but
  // not its own.
  record([&] { requests.push_back(std::move(request)); });
  // The delay comes before the drop check, so a script can hold a connection for a while and then
  // cut it.
  if (reply.delay.count() > 0) {
    co_await pause_for(reply.delay);
  }
  if (reply.drop) {
    // The server ends a connection whose handler throws without writing anything on it.
    throw std::runtime_error("the script drops this connection");
  }
  net::ServerResponse response{reply.status, reply.headers, reply.body};
  // The body is compressed here and labelled to match, so scripts give it as plain text.
  if (reply.gzip) {
    response.body = gzip(reply.body);
    response.headers.emplace_back("content-encoding", "gzip");
  }
  co_return response;
}

asio::awaitable<void> FakeServer::State::read_ws(net::WsConnection& connection, const WsScript& script) {
  // Returning at once would end the connection, since run_ws stops when either side finishes.
  // Waiting out the lifetime keeps it open with the client's frames unread.
  if (!script.read) {
    co_await pause_for(options.lifetime);
    co_return;
  }
  for (;;) {
    // A pause before each receive makes a slow reader, so the client's writes can pile up.
    if (script.read_pause.count() > 0) {
      co_await pause_for(script.read_pause);
    }
    auto received = co_await connection.receive();
    // Both an error and an empty result mean that no more frames will come.
    if (!received || !received->has_value()) {
      co_return;
    }
    auto frame = std::move(**received);
    // Only text and binary frames are echoed; others that receive() hands over are just recorded.
    const bool data = frame.kind == net::WsFrameKind::text || frame.kind == net::WsFrameKind::binary;
    if (script.echo && data) {
      (void)co_await connection.send(frame);
    }
    const bool close = frame.kind == net::WsFrameKind::close;
    record([&] { ws_received.push_back(std::move(frame)); });
    // The close frame is recorded first, so tests can see its code before the reader's end
    // finishes the connection.
    if (close) {
      co_return;
    }
  }
}

// Performs one step; false tells run_steps to start no further step.
asio::awaitable<bool> FakeServer::State::run_step(net::WsConnection& connection, const WsStep& step) {
  switch (step.kind) {
    case WsStep::Kind::send:
    case WsStep::Kind::close: {
      const bool sent = (co_await connection.send(step.frame)).has_value();
      if (sent) {
        // Close frames count as sent too, while flood frames do not.
        record([&] { ++ws_sent; });
      }
      co_return sent;
    }
    case WsStep::Kind::flood:
      for (std::size_t sent = 0; sent < step.count; ++sent) {
        // push does not wait for the client. A refusal is counted as a slow close and ends the
        // script.
        if (!connection.push(step.frame)) {
          record([&] { ++ws_slow_closes; });
          co_return false;
        }
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);  // let the writer run
      }
      co_return true;
    case WsStep::Kind::pause:
      co_await pause_for(step.pause);
      co_return true;
    case WsStep::Kind::await_frame: {
      // The wait is bounded by the server's lifetime; a frame that does not arrive by then stops
      // the script.
      const auto deadline = std::chrono::steady_clock::now() + options.lifetime;
      while (!has_received(step.frame)) {
        if (std::chrono::steady_clock::now() >= deadline) {
          co_return false;
        }
        co_await pause_for(await_recheck);
      }
      co_return true;
    }
    // run_steps handles a drop itself before calling here, so this case just completes the switch.
    case WsStep::Kind::drop:
      co_return false;
  }
  co_return true;
}

// Only a drop step returns at once and so ends the connection. After the last step, or a failed
// one, the coroutine idles and leaves the end to the reader.
asio::awaitable<void> FakeServer::State::run_steps(net::WsConnection& connection, std::vector<WsStep> steps) {
  for (const auto& step : steps) {
    if (step.kind == WsStep::Kind::drop) {
      co_return;
    }
    if (!co_await run_step(connection, step)) {
      break;  // the connection is ending (a slow close lets the client take what was sent first)
    }
  }
  co_await pause_for(options.lifetime);  // the reader decides when the connection ends
}

asio::awaitable<void> FakeServer::State::run_ws(net::WsConnection connection, net::ServerRequest request) {
  using namespace asio::experimental::awaitable_operators;
  // The script is copied under the lock, so a later on_ws affects new connections but not this
  // one. A path without a script gets a default one, with no steps of its own. The copy stays in
  // this frame, where read_ws refers to it after the steps have been moved out.
  WsScript script;
  {
    std::lock_guard lock(mutex);
    if (const auto found = ws_routes.find(request.path); found != ws_routes.end()) {
      script = found->second;
    }
  }
  record([&] { requests.push_back(std::move(request)); });
  // Whichever ends first ends the connection: the script at a drop step, or the reader when the client leaves.
  co_await (run_steps(connection, std::move(script.steps)) || read_ws(connection, script));
}

// The order matters: the keys exist before the server options need them, and the threads start
// last, once the server is in place. Both fallbacks go to State, so routes can be added while the
// server runs.
FakeServer::FakeServer(FakeServerOptions options) : state_(std::make_shared<State>()) {
  state_->options = std::move(options);
  if (state_->options.tls) {
    state_->pki = make_test_pki(state_->options.hosts);
  }
  net::HttpRouter router;
  State* state = state_.get();  // the state outlives the server, which it owns
  router.fallback([state](net::ServerRequest request) { return state->answer(std::move(request)); });
  router.websocket_fallback([state](net::WsConnection connection, net::ServerRequest request) {
    return state->run_ws(std::move(connection), std::move(request));
  });
  net::HttpServerOptions server_options;
  if (state_->options.tls) {
    server_options.tls = state_->pki.server;
  }
  server_options.ws = state_->options.ws;
  auto server = net::HttpServer::start(state_->io.get_executor(), std::move(server_options), std::move(router));
  // Thrown before any thread exists, so the state can be destroyed without a thread left to join.
  if (!server) {
    throw std::runtime_error(fmt::format("fake server: {}", server.error()));
  }
  state_->server.emplace(std::move(*server));
  for (int index = 0; index < state_->options.threads; ++index) {
    // run_for limits how long a thread serves, so a hung test cannot keep it alive; after the
    // lifetime the server no longer answers.
    state_->threads.emplace_back([state, lifetime = state_->options.lifetime] { state->io.run_for(lifetime); });
  }
}

FakeServer::~FakeServer() {
  // The server ends its sessions while the threads still run: a session whose client has not left yet would
  // otherwise wait on a stopped context in a cycle of handlers that is never freed.
  State* state = state_.get();
  // Captured by reference below, which holds because this destructor waits for the stop or, within
  // a limit, finishes it itself.
  std::atomic<bool> stopped{false};
  // The completion handler stops the context, so each thread's run_for returns early instead of
  // lasting out its lifetime.
  asio::co_spawn(
      state->io, [state]() -> asio::awaitable<void> { co_await state->server->stop(); },
      [state, &stopped](const std::exception_ptr&) {
        stopped.store(true);
        state->io.stop();
      });
  for (auto& thread : state_->threads) {
    thread.join();
  }
  // The threads may have reached their lifetime first (a long test on a busy machine): the stop, holding the
  // server while it waits, is finished here, or it and every session it waits for would never be freed.
  if (!stopped.load()) {
    // A context that was stopped or ran out of work returns from run_for at once unless restarted.
    // The 30 seconds are a limit: the completion handler stops the context as soon as the stop is
    // done.
    state->io.restart();
    state->io.run_for(std::chrono::seconds(30));
  }
  // Destroyed after the joins, when no thread runs its handlers, and while its io_context still
  // exists.
  state_->server.reset();
}

std::uint16_t FakeServer::port() const {
  return state_->server->port();
}

const std::string& FakeServer::ca_pem() const {
  return state_->pki.ca_pem;
}

std::string FakeServer::http_base() const {
  return fmt::format("{}://127.0.0.1:{}", state_->options.tls ? "https" : "http", port());
}

std::string FakeServer::ws_base() const {
  return fmt::format("{}://127.0.0.1:{}", state_->options.tls ? "wss" : "ws", port());
}

// Each name is sent to the same local port, and the test CA is added so that the client accepts
// the certificate made for those hosts.
net::NetOverrides FakeServer::overrides_for(const std::vector<std::string>& host_ports) const {
  net::NetOverrides overrides;
  for (const auto& host_port : host_ports) {
    overrides.connect_to.emplace(host_port, fmt::format("127.0.0.1:{}", port()));
  }
  overrides.extra_ca_pem = ca_pem();
  return overrides;
}

// Wraps the reply in a responder that returns a copy for each request, so both overloads share one
// route table.
void FakeServer::on(std::string path, FakeReply reply) {
  on(std::move(path), [reply](const net::ServerRequest&) { return reply; });
}

// A second call for the same path replaces the first and applies from the next lookup on.
void FakeServer::on(std::string path, FakeResponder responder) {
  state_->record([&] { state_->routes.insert_or_assign(std::move(path), std::move(responder)); });
}

// Used for paths that have no route of their own; without it, such paths get the 404 from answer.
void FakeServer::on_any(FakeResponder responder) {
  state_->record([&] { state_->any_route = std::move(responder); });
}

void FakeServer::on_ws(std::string path, WsScript script) {
  state_->record([&] { state_->ws_routes.insert_or_assign(std::move(path), std::move(script)); });
}

std::vector<net::ServerRequest> FakeServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

// Compares the path and not the target, so requests that differ only in their query count
// together.
std::size_t FakeServer::request_count(std::string_view path) const {
  std::lock_guard lock(state_->mutex);
  return static_cast<std::size_t>(std::count_if(state_->requests.begin(), state_->requests.end(),
                                                [&](const auto& request) { return request.path == path; }));
}

// Asks the server itself, so this count changes without a record() and without the mutex.
std::uint64_t FakeServer::connections() const {
  return state_->server->connections_accepted();
}

std::vector<net::WsFrame> FakeServer::ws_received() const {
  std::lock_guard lock(state_->mutex);
  return state_->ws_received;
}

std::uint64_t FakeServer::ws_sent() const {
  std::lock_guard lock(state_->mutex);
  return state_->ws_sent;
}

std::uint64_t FakeServer::ws_slow_closes() const {
  std::lock_guard lock(state_->mutex);
  return state_->ws_slow_closes;
}

// Returns as soon as the condition holds, or the result of a last check once the limit has passed.
bool FakeServer::wait_for(const std::function<bool()>& condition, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(state_->mutex);
  while (true) {
    // The condition runs unlocked because it typically calls request_count or the like, which lock
    // the same non-recursive mutex. A change made between the check and the wait can miss its
    // notification; the short wait below then picks it up.
    lock.unlock();
    if (condition()) {
      return true;
    }
    lock.lock();
    // Connection counts change without a record(); re-check at least every few milliseconds.
    if (state_->changed.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() +
                                                             std::chrono::milliseconds(5))) == std::cv_status::timeout &&
        std::chrono::steady_clock::now() >= deadline) {
      // One more check, for a change that came during the last wait.
      lock.unlock();
      return condition();
    }
  }
}

namespace {

constexpr std::chrono::seconds silent_lifetime{60};

// Holds the connection open and never reads or writes.
asio::awaitable<void> stay_silent(asio::ip::tcp::socket /*kept in the frame*/) {
  // The socket parameter lives in the coroutine frame, so the connection stays open until this
  // wait ends.
  co_await pause_for(silent_lifetime);
}

}  // namespace

// The counter is declared before the acceptor, whose handler uses it, so it is built first and
// destroyed last. The handler captures this, so the State must stay at one address, which the
// unique_ptr ensures.
struct SilentListener::State {
  std::atomic<int> accepted{0};
  LoopbackAcceptor acceptor{[this](asio::ip::tcp::socket socket) {
                              // Counted as the connection arrives, before the silent wait begins;
                              // atomic because a test may read it from another thread.
                              ++accepted;
                              return stay_silent(std::move(socket));
                            },
                            silent_lifetime};
};

SilentListener::SilentListener() : state_(std::make_unique<State>()) {}
// Defined here, where State is complete, as the unique_ptr needs to delete it.
SilentListener::~SilentListener() = default;

std::uint16_t SilentListener::port() const {
  return state_->acceptor.port();
}

int SilentListener::accepted() const { return state_->accepted.load(); }

}  // namespace kestrune::fakes
