#include "net/http_server.hpp"

#include <array>
#include <future>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fakes/test_certs.hpp"
#include "net/net_overrides.hpp"
#include "net/runtime/clock.hpp"
#include "net/use_tuple.hpp"
#include "net/ws_client.hpp"
#include "support/run_co.hpp"

namespace asio = boost::asio;
using asio::ip::tcp;

namespace kestrune::net {
namespace {

using namespace std::chrono_literals;
using testing::run_co;

const auto loopback = asio::ip::make_address("127.0.0.1");

struct RawReply {
  std::string bytes;
  bool closed = false;  // the server closed the connection (rather than the wait running out)
};

// The caller owns both for longer than the await.
asio::awaitable<void> read_until_closed(tcp::socket& socket, RawReply& reply) {
  char chunk[4096];
  for (;;) {
    auto [ec, got] = co_await socket.async_read_some(asio::buffer(chunk), use_tuple);
    reply.bytes.append(chunk, got);
    if (ec) {
      reply.closed = true;
      co_return;
    }
  }
}

asio::awaitable<ServerResponse> answer_ok(ServerRequest request) {
  co_return ServerResponse{200, {{"content-type", "text/plain"}}, "ok " + request.path};
}

// Stalls until the stop cancels it.
asio::awaitable<ServerResponse> answer_never(ServerRequest) {
  co_await sleep(std::chrono::hours(1));
  co_return ServerResponse{};
}

// Reads until the client goes or the server stops.
asio::awaitable<void> ws_drain(WsConnection connection, ServerRequest) {
  for (;;) {
    auto received = co_await connection.receive();
    if (!received || !*received) {
      co_return;
    }
  }
}

// Sends big frames with a waiting send until the peer stops taking them, then waits in that send.
asio::awaitable<void> ws_flood(WsConnection connection, ServerRequest) {
  const std::string payload(256 * 1024, 'f');
  while (co_await connection.send(WsFrame::binary(payload))) {
  }
}

HttpRouter test_router() {
  HttpRouter router;
  router.route("/ok", answer_ok);
  router.route("/never", answer_never);
  router.websocket("/ws", ws_drain);
  router.websocket("/flood", ws_flood);
  router.websocket_gate([](const ServerRequest& request) -> std::optional<ServerResponse> {
    if (request.target.find("refuse") == std::string::npos) {
      return std::nullopt;
    }
    return ServerResponse{403, {{"content-type", "text/plain"}}, "refused"};
  });
  return router;
}

// The server runs on a pool of its own, as the remote server does; clients run on the test's context. Two
// one-thread contexts more can take the server's connections.
class HttpServerTest : public ::testing::Test {
protected:
  HttpServerTest() {
    for (int index = 0; index < 4; ++index) {
      threads_.emplace_back([this] { pool_.run(); });
    }
    for (auto& context : connection_contexts_) {
      connection_work_.emplace_back(context.get_executor());
      threads_.emplace_back([&context] { context.run(); });
    }
  }
  ~HttpServerTest() override {
    if (server_) {
      // Awaited on the pool, so no wake-up crosses into a context that is gone by then.
      auto stopped = asio::co_spawn(pool_, server_->stop(), asio::use_future);
      EXPECT_EQ(stopped.wait_for(10s), std::future_status::ready) << "stop did not return";
    }
    work_.reset();
    pool_.stop();
    connection_work_.clear();
    for (auto& context : connection_contexts_) {
      context.stop();
    }
    for (auto& thread : threads_) {
      thread.join();
    }
    set_net_overrides({});
  }

  HttpServer& start(HttpServerOptions options = {}, HttpRouter router = test_router()) {
    auto started = HttpServer::start(pool_.get_executor(), std::move(options), std::move(router));
    if (!started) {
      throw std::runtime_error(started.error());
    }
    server_.emplace(std::move(*started));
    return *server_;
  }

  std::vector<asio::any_io_executor> connection_executors() {
    return {connection_contexts_[0].get_executor(), connection_contexts_[1].get_executor()};
  }

  asio::io_context pool_{4};
  asio::executor_work_guard<asio::io_context::executor_type> work_{pool_.get_executor()};
  std::array<asio::io_context, 2> connection_contexts_;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> connection_work_;
  std::vector<std::thread> threads_;
  std::optional<HttpServer> server_;
};

struct StopCase {
  const char* name;
  bool tls;
  bool spread = false;  // connections on the two contexts of their own
};

class HttpServerStopTest : public HttpServerTest, public ::testing::WithParamInterface<StopCase> {};

asio::awaitable<void> wait_accepted(const HttpServer& server, std::uint64_t count) {
  while (server.connections_accepted() < count) {
    asio::steady_timer pause(co_await asio::this_coro::executor, 1ms);
    co_await pause.async_wait(asio::use_awaitable);
  }
}

// Many connections that never send a byte (so they wait in the first read or the TLS handshake), upgraded
// WebSockets that read, one that is stuck in a send to a client that stopped reading, and a request whose
// handler never answers: stop returns promptly every time, every client sees its connection end, and the
// port can be bound again at once.
TEST_P(HttpServerStopTest, StopEndsEverySessionAndFreesThePort) {
  constexpr int idle_connections = 70;
  constexpr int websockets = 4;
  constexpr int rounds = 3;
  const auto pki = fakes::make_test_pki({});
  set_net_overrides({.extra_ca_pem = pki.ca_pem});
  HttpServerOptions options;
  if (GetParam().tls) {
    options.tls = pki.server;
  }
  if (GetParam().spread) {
    options.connection_executors = connection_executors();
  }
  start(options);
  options.port = server_->port();
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(fmt::format("round {}", round));
    run_co(
        [](HttpServer& server, bool tls) -> asio::awaitable<void> {
          auto executor = co_await asio::this_coro::executor;
          const auto port = server.port();
          const auto accepted_before = server.connections_accepted();
          const auto base = fmt::format("{}://127.0.0.1:{}", tls ? "wss" : "ws", port);
          std::vector<WsConnection> clients;
          for (int index = 0; index < websockets; ++index) {
            auto connected = co_await ws_connect(base + "/ws");
            EXPECT_TRUE(connected.has_value()) << connected.error();
            if (connected) {
              clients.push_back(std::move(*connected));
            }
          }
          auto flooded = co_await ws_connect(base + "/flood", {.limits = {.inbox_frames = 1}});
          EXPECT_TRUE(flooded.has_value()) << flooded.error();
          std::vector<tcp::socket> idle;
          for (int index = 0; index < idle_connections; ++index) {
            idle.emplace_back(executor);
            co_await idle.back().async_connect({loopback, port}, asio::use_awaitable);
          }
          if (!tls) {
            idle.emplace_back(executor);
            co_await idle.back().async_connect({loopback, port}, asio::use_awaitable);
            const std::string request = "GET /never HTTP/1.1\r\nHost: x\r\n\r\n";
            co_await asio::async_write(idle.back(), asio::buffer(request), asio::use_awaitable);
          }
          co_await wait_accepted(server, accepted_before + websockets + 1 + idle.size());
          co_await server.stop();

          for (auto& client : clients) {
            auto received = co_await client.receive();
            while (received && *received && (**received).kind != WsFrameKind::close) {
              received = co_await client.receive();
            }
          }
          for (auto& socket : idle) {
            RawReply rest;
            co_await read_until_closed(socket, rest);
            EXPECT_TRUE(rest.closed);
          }
        }(*server_, GetParam().tls),
        10s);
    // A restart on the same port: the listener is closed and the address may be bound again.
    server_.reset();
    start(options);
    const auto url = fmt::format("{}://127.0.0.1:{}/ws", GetParam().tls ? "wss" : "ws", server_->port());
    run_co(
        [](std::string url) -> asio::awaitable<void> {
          auto reconnected = co_await ws_connect(url);
          EXPECT_TRUE(reconnected.has_value()) << reconnected.error();
        }(url),
        5s);
  }
}

// Sends the bytes on a new connection and reads what comes back until the server closes it.
asio::awaitable<RawReply> exchange(std::uint16_t port, std::string request) {
  tcp::socket socket(co_await asio::this_coro::executor);
  co_await socket.async_connect({loopback, port}, asio::use_awaitable);
  co_await asio::async_write(socket, asio::buffer(request), asio::use_awaitable);
  RawReply reply;
  co_await read_until_closed(socket, reply);
  co_return reply;
}

RawReply exchange_now(std::uint16_t port, std::string request) {
  return run_co(exchange(port, std::move(request)), 10s);
}

std::string status_line(const RawReply& reply) { return reply.bytes.substr(0, reply.bytes.find("\r\n")); }

std::string body_of(const RawReply& reply) {
  const auto end = reply.bytes.find("\r\n\r\n");
  return end == std::string::npos ? "" : reply.bytes.substr(end + 4);
}

std::string get(std::string_view target, std::string_view extra_headers = "") {
  return fmt::format("GET {} HTTP/1.1\r\nHost: x\r\n{}Connection: close\r\n\r\n", target, extra_headers);
}

constexpr std::string_view upgrade_headers =
    "Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";

// Paths reach their routes whatever the target's form; a WebSocket path takes upgrades only (those its gate lets
// through), and an upgrade asked of a plain route gets that route's answer, never a switch of protocols.
TEST_F(HttpServerTest, RoutesByPathAndUpgradesOnlyOnWebSocketRoutes) {
  start();
  struct Case {
    const char* name;
    std::string request;
    std::string status;
    std::string body;
  };
  const Case cases[] = {
      {"a route", get("/ok"), "HTTP/1.1 200 OK", "ok /ok"},
      {"the query is not the path", get("/ok?a=1&b=/x"), "HTTP/1.1 200 OK", "ok /ok"},
      {"absolute form, as asked of a proxy", get("http://example.com/ok?a"), "HTTP/1.1 200 OK", "ok /ok"},
      {"no route", get("/nothing"), "HTTP/1.1 404 Not Found", "not found"},
      {"a plain request on a WebSocket path", get("/ws"), "HTTP/1.1 426 Upgrade Required",
       "this path takes WebSocket connections only"},
      {"an upgrade on a plain route", get("/ok", upgrade_headers), "HTTP/1.1 200 OK", "ok /ok"},
      {"an upgrade on no route", get("/nothing", upgrade_headers), "HTTP/1.1 404 Not Found", "not found"},
      {"an upgrade its gate refuses before the handshake",
       fmt::format("GET /ws?refuse HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\n{}\r\n", upgrade_headers),
       "HTTP/1.1 403 Forbidden", "refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = exchange_now(server_->port(), c.request);
    EXPECT_EQ(status_line(reply), c.status);
    EXPECT_EQ(body_of(reply), c.body);
    EXPECT_TRUE(reply.closed);
  }
}

// Both sides of each limit: the request line and headers at the limit pass and one byte more is 431; a body at
// the limit passes and one byte more is 413, also when only its announced length is too long. The refused
// client reads the answer before the connection closes.
TEST_F(HttpServerTest, RequestsPastTheirLimitsAreRefusedWithTheirStatus) {
  HttpServerOptions options;
  options.max_header_bytes = 1024;
  options.max_body_bytes = 4096;
  start(options);
  const auto head_of_size = [](std::size_t total, std::string_view target) {
    const auto bare = get(target, "X-Pad: \r\n");
    return get(target, fmt::format("X-Pad: {}\r\n", std::string(total - bare.size(), 'p')));
  };
  const auto post = [](std::size_t body_bytes, std::size_t announced) {
    return fmt::format("POST /ok HTTP/1.1\r\nHost: x\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
                       announced, std::string(body_bytes, 'b'));
  };
  const std::string long_target = "/ok?" + std::string(1100, 'q');
  struct Case {
    const char* name;
    std::string request;
    std::string status;
  };
  const Case cases[] = {
      {"headers at the limit", head_of_size(1024, "/ok"), "HTTP/1.1 200 OK"},
      {"headers one past the limit", head_of_size(1025, "/ok"), "HTTP/1.1 431 Request Header Fields Too Large"},
      {"a request line past the limit", get(long_target), "HTTP/1.1 431 Request Header Fields Too Large"},
      {"a body at the limit", post(4096, 4096), "HTTP/1.1 200 OK"},
      {"a body one past the limit", post(4097, 4097), "HTTP/1.1 413 Payload Too Large"},
      {"a length announced past the limit", post(100, 1 << 30), "HTTP/1.1 413 Payload Too Large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = exchange_now(server_->port(), c.request);
    EXPECT_EQ(status_line(reply), c.status);
    EXPECT_TRUE(reply.closed);
  }
}

// A client that sends part of a request, or nothing, or stays after its answer on a kept-alive connection, is
// closed once the request time has run out; meanwhile other clients are served.
TEST_F(HttpServerTest, SlowAndIdleClientsAreClosedAtTheRequestTimeOut) {
  HttpServerOptions options;
  options.request_timeout = 200ms;
  start(options);
  run_co(
      [](std::uint16_t port) -> asio::awaitable<void> {
        auto executor = co_await asio::this_coro::executor;
        const std::string parts[] = {"", "GET /ok HT", "GET /ok HTTP/1.1\r\nHost: x\r\n",
                                     "GET /ok HTTP/1.1\r\nHost: x\r\n\r\n"};
        std::vector<tcp::socket> clients;
        for (const auto& part : parts) {
          clients.emplace_back(executor);
          co_await clients.back().async_connect({loopback, port}, asio::use_awaitable);
          co_await asio::async_write(clients.back(), asio::buffer(part), asio::use_awaitable);
        }
        const auto served = co_await exchange(port, get("/ok"));
        EXPECT_EQ(status_line(served), "HTTP/1.1 200 OK");
        for (std::size_t index = 0; index < clients.size(); ++index) {
          SCOPED_TRACE(parts[index]);
          RawReply rest;
          co_await read_until_closed(clients[index], rest);
          EXPECT_TRUE(rest.closed);
          const bool whole_request = index + 1 == clients.size();
          EXPECT_EQ(status_line(rest), whole_request ? "HTTP/1.1 200 OK" : "");
        }
      }(server_->port()),
      10s);
}

// A handler that leaves while the reader waits to hand it a frame (no room in a zero-frame inbox): the session
// still ends, so a stop returns.
TEST_F(HttpServerTest, AWebSocketLeftWithAFrameWaitingEnds) {
  HttpRouter router;
  router.websocket("/leave", [](WsConnection connection, ServerRequest) -> asio::awaitable<void> {
    while (!connection.has_frame()) {
      co_await sleep(1ms);
    }
  });
  HttpServerOptions options;
  options.ws.inbox_frames = 0;
  start(options, std::move(router));
  run_co(
      [](std::uint16_t port) -> asio::awaitable<void> {
        auto client = co_await ws_connect(fmt::format("ws://127.0.0.1:{}/leave", port));
        EXPECT_TRUE(client.has_value()) << client.error();
        if (!client) {
          co_return;
        }
        EXPECT_TRUE(co_await client->send(WsFrame::text("waits")));
        auto received = co_await client->receive();
        while (received && *received && (**received).kind != WsFrameKind::close) {
          received = co_await client->receive();
        }
      }(server_->port()),
      10s);
  auto stopped = asio::co_spawn(pool_, server_->stop(), asio::use_future);
  EXPECT_EQ(stopped.wait_for(10s), std::future_status::ready) << "a session did not end";
  if (stopped.wait_for(0s) == std::future_status::ready) {
    server_.reset();
  }
}

// Each connection runs on the next of the given executors, in turn.
TEST_F(HttpServerTest, ConnectionsTakeTheGivenExecutorsInTurn) {
  auto router = test_router();
  router.route("/where", [this](ServerRequest) -> asio::awaitable<ServerResponse> {
    const auto& context = asio::query(co_await asio::this_coro::executor, asio::execution::context);
    const auto* ran = &context == &connection_contexts_[0] ? "0" : &context == &connection_contexts_[1] ? "1" : "?";
    co_return ServerResponse{200, {{"content-type", "text/plain"}}, ran};
  });
  HttpServerOptions options;
  options.connection_executors = connection_executors();
  start(options, std::move(router));
  std::string ran;
  for (int index = 0; index < 5; ++index) {
    ran += body_of(exchange_now(server_->port(), get("/where")));
  }
  EXPECT_EQ(ran, "01010");
}

INSTANTIATE_TEST_SUITE_P(Transports, HttpServerStopTest,
                         ::testing::Values(StopCase{"plain", false}, StopCase{"tls", true},
                                           StopCase{"tls_spread", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrune::net
