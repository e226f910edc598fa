/*
 * Assembles and runs the fake venues: two HTTP servers, the book their handlers share, and the
 * threads that drive them. REST requests go to answer_rest; WebSocket upgrades pass a gate and
 * then run_ws, which picks a session by host, path and target. The control port works on the same
 * StreamBook, so a fault set there reaches the venue handlers. Threads start last in start, and
 * stop relies on them still running, since it waits for a coroutine on the main context.
 */
#include "fake_exchanges.hpp"

#include <future>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>

#include "binance_market_fake.hpp"
#include "control_routes.hpp"
#include "depth_session.hpp"
#include "fake_depth.hpp"
#include "fake_hosts.hpp"
#include "fake_liquidations.hpp"
#include "fakes/test_certs.hpp"
#include "net/runtime/runtime.hpp"
#include "news_fake.hpp"
#include "rest_answers.hpp"
#include "stream_session.hpp"
#include "tool_coins.hpp"
#include "trainer_path.hpp"
#include "trainer_rest.hpp"
#include "types/clock.hpp"

namespace kestrune::e2e {
namespace {

namespace asio = boost::asio;

// Both pointers are set or both are null, so testing venue is enough. They point into the tables
// venue_fakes gives and own nothing.
struct RouteMatch {
  const VenueFake* venue = nullptr;
  const StreamRoute* route = nullptr;
};

RouteMatch find_stream_route(std::string_view host, std::string_view path) {
  for (const auto* venue : venue_fakes()) {
    for (const auto& route : venue->routes) {
      if (route.host == host && route.path == path) {
        return {venue, &route};
      }
    }
  }
  return {};
}

}  // namespace

// A context run by one thread of its own: its connections' sends queue there alone, beside no other
// thread's.
struct SenderContext {
  asio::io_context io{1};
  // Without the guard, run would return as soon as the context had no work, and a connection
  // accepted later would have no thread to serve it.
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
};

// Member order matters, as members are destroyed from the last to the first: the servers go before
// the book their handlers use, and the contexts go after both. The optionals are filled during
// start, once what they need exists.
struct FakeExchanges::State {
  FakeExchangesOptions options;
  asio::io_context io{1};  // the listeners and the control port
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  std::vector<std::unique_ptr<SenderContext>> senders;  // every accepted venue connection, in turn
  std::optional<StreamBook> book;
  std::optional<net::HttpServer> venues;
  std::optional<net::HttpServer> control;
  net::NetOverrides overrides;
  std::vector<std::thread> threads;
  bool stopped = false;

  asio::awaitable<void> run_ws(net::WsConnection connection, net::ServerRequest request) {
    // The Host header may carry a port, which the host comparisons below do not expect, so it is
    // cut off first. A missing header becomes an empty name.
    const auto host = host_name(request.header("host").value_or(""));
    // The special streams are tried before the venue routes and the first match wins. They run
    // sessions of their own, outside the seed, interval and rate that shape the scripted streams.
    if (const auto* depth = depth_stream_symbol(host, request.path, request.target)) {
      co_await run_depth_session(std::move(connection), *depth, *book);
      co_return;
    }
    if (host == "fstream.binance.com" && is_liquidation_stream(request.target)) {
      co_await run_liquidation_stream(std::move(connection));
      co_return;
    }
    if (host == "fstream.binance.com" && is_binance_market_stream(request.target)) {
      co_await run_binance_market_stream(std::move(connection));
      co_return;
    }
    if (is_news_stream(host, request.path)) {
      co_await run_news_stream(std::move(connection), host);
      co_return;
    }
    const auto match = find_stream_route(host, request.path);
    if (match.venue == nullptr) {
      fmt::print(stderr, "fake exchanges: no fake stream at {}{}\n", host, request.target);
      co_return;
    }
    co_await run_stream_session(std::move(connection), std::move(request), *match.venue, *match.route, *book,
                                {.seed = options.seed, .interval = options.interval, .rate = options.rate});
  }

  // Runs on the main context and finishes once both servers have stopped, the venue server first.
  asio::awaitable<void> stop_servers() {
    co_await venues->stop();
    co_await control->stop();
  }
};

std::expected<std::unique_ptr<FakeExchanges>, std::string> FakeExchanges::start(FakeExchangesOptions options) {
  auto state = std::make_unique<State>();
  state->options = std::move(options);
  // The coin and trainer state is set before a server exists, so no request can be answered
  // without it.
  start_tool_coins(state->options.tool_coins, types::now_ms());
  start_trainer(state->options.trainer, types::now_ms());
  reset_trainer_traffic();
  const auto& dir = state->options.dir;
  auto log = TradeLog::open(dir / "streamed_trades.jsonl");
  // An early return here or below simply drops the state; no thread has been started yet, so there
  // is nothing to join.
  if (!log) {
    return std::unexpected(log.error());
  }
  state->book.emplace(std::move(*log), state->options.trades, state->options.seed);

  // One port answers for all the hosts, so the test certificates are made for the whole list of
  // names.
  std::vector<std::string> names;
  for (const auto& host : fake_hosts()) {
    names.push_back(host.host);
  }
  auto pki = fakes::make_test_pki(names);
  State* raw = state.get();  // the state owns the servers, so it outlives their handlers

  net::HttpRouter venue_router;
  venue_router.fallback([raw](net::ServerRequest request) {
    // The option is in hours and the answer wants milliseconds: 2 becomes 7200000, and 0 stays 0.
    return answer_rest(std::move(request), *raw->book, raw->options.bybit_oi_ago_h * 3'600'000);
  });
  venue_router.websocket_fallback([raw](net::WsConnection connection, net::ServerRequest request) {
    return raw->run_ws(std::move(connection), std::move(request));
  });
  // A refusing venue turns its trade streams away at the handshake, as a venue's gateway does, so the program
  // never counts them as connected.
  venue_router.websocket_gate([raw](const net::ServerRequest& request) -> std::optional<net::ServerResponse> {
    const auto match = find_stream_route(host_name(request.header("host").value_or("")), request.path);
    // An upgrade that matches no venue route passes the gate, leaving run_ws to serve it or report
    // it as unknown.
    if (match.venue == nullptr || !raw->book->refuses(match.venue->venue)) {
      return std::nullopt;
    }
    // The refused attempt is still noted in the book, as no session will run to do it.
    raw->book->note_connection(match.venue->venue);
    return net::ServerResponse{403, {{"content-type", "text/plain"}}, "fault: refused"};
  });
  net::HttpServerOptions venue_options;
  venue_options.tls = pki.server;
  // Twice the CPUs by default: the connections are few and their loads far apart (one trade a frame or 64),
  // so threads taken in turn would pair heavy ones on one thread; more threads than CPUs leave the balance to
  // the kernel.
  const auto sender_count = state->options.threads > 0 ? static_cast<std::size_t>(state->options.threads)
                                                       : 2 * net::allowed_cpu_count();
  for (std::size_t index = 0; index < sender_count; ++index) {
    // The contexts are held by pointer, so the executors handed out stay valid when the vector
    // grows. The list's length sets how many threads share the connections: 8 allowed CPUs with
    // threads at 0 give 16.
    venue_options.connection_executors.push_back(
        state->senders.emplace_back(std::make_unique<SenderContext>())->io.get_executor());
  }
  auto venues = net::HttpServer::start(state->io.get_executor(), std::move(venue_options), std::move(venue_router));
  if (!venues) {
    return std::unexpected(fmt::format("venue server: {}", venues.error()));
  }
  state->venues.emplace(std::move(*venues));
  // Default options leave this server without TLS, and with no sender executors it stays on the
  // main context, away from the venue connections' load.
  auto control = net::HttpServer::start(state->io.get_executor(), {}, control_router(*state->book));
  if (!control) {
    return std::unexpected(fmt::format("control server: {}", control.error()));
  }
  state->control.emplace(std::move(*control));

  // The overrides need the venue server's real port, which is known only once it has started.
  state->overrides = overrides_to(state->venues->port(), pki.ca_pem);
  const auto ca_file = dir / "ca.pem";
  // The list is built left to right before the loop looks at it, so all three writes are tried and
  // the first error is the one returned.
  for (auto written : {write_file(ca_file, pki.ca_pem),
                       write_overrides_file(dir / "net_overrides.json", state->overrides, ca_file),
                       write_file(dir / "control_port", fmt::format("{}\n", state->control->port()))}) {
    if (!written) {
      return std::unexpected(written.error());
    }
  }
  // Started only after the last step that can fail: destroying a std::thread that is still
  // joinable ends the program, so an error return must not leave one behind.
  state->threads.emplace_back([raw] { raw->io.run(); });
  for (auto& sender : state->senders) {
    // The lambda keeps the context's own address, not the loop variable, and the context stays in
    // place until stop has joined the thread.
    state->threads.emplace_back([context = &sender->io] { context->run(); });
  }
  // The constructor is private, so std::make_unique cannot reach it.
  return std::unique_ptr<FakeExchanges>(new FakeExchanges(std::move(state)));
}

FakeExchanges::FakeExchanges(std::unique_ptr<State> state) : state_(std::move(state)) {}

FakeExchanges::~FakeExchanges() {
  stop();
}

std::uint16_t FakeExchanges::port() const {
  return state_->venues->port();
}

std::uint16_t FakeExchanges::control_port() const {
  return state_->control->port();
}

const net::NetOverrides& FakeExchanges::overrides() const {
  return state_->overrides;
}

bool FakeExchanges::wait_sent(types::VenueId venue, bool spot, std::int64_t count,
                              std::chrono::milliseconds limit) const {
  return state_->book->wait_sent(venue, spot, count, limit);
}

// The stopped flag is a plain bool, so calls must not overlap. The destructor calls this too,
// which makes an explicit stop optional.
void FakeExchanges::stop() {
  if (state_->stopped) {
    return;
  }
  state_->stopped = true;
  // Waits for the servers while the main and sender threads still run, as closing connections may
  // need them. Never call this from the main context's thread: it would wait for a coroutine that
  // only that thread can run.
  asio::co_spawn(state_->io, state_->stop_servers(), asio::use_future).get();
  state_->work.reset();
  state_->io.stop();
  for (auto& sender : state_->senders) {
    sender->work.reset();
    sender->io.stop();
  }
  // The threads use contexts owned by the state, so they must have ended before the state is
  // destroyed.
  for (auto& thread : state_->threads) {
    thread.join();
  }
}

}  // namespace kestrune::e2e
