#include "net/http_server.hpp"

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
  return router;
}

// The server runs on a pool of its own, as the remote server does; clients run on the test's context.
class HttpServerTest : public ::testing::Test {
protected:
  HttpServerTest() {
    for (int index = 0; index < 4; ++index) {
      threads_.emplace_back([this] { pool_.run(); });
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

  asio::io_context pool_{4};
  asio::executor_work_guard<asio::io_context::executor_type> work_{pool_.get_executor()};
  std::vector<std::thread> threads_;
  std::optional<HttpServer> server_;
};

struct StopCase {
  const char* name;
  bool tls;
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

INSTANTIATE_TEST_SUITE_P(Transports, HttpServerStopTest,
                         ::testing::Values(StopCase{"plain", false}, StopCase{"tls", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrune::net
