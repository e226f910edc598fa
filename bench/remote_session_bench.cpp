// Commands per second through one logged-in remote session, and one event fanned out to 8 sessions at the
// flow rate, against the same loopback with the WebSocket layer alone (an echo server). And the phone's login
// while a neighbour holds as many waiting logins as all may, silent or with wrong codes, at the production's
// waits: its budget is 1.5 s a login, a login with no neighbour its floor.
#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>

#include "net/http_server.hpp"
#include "remote/neighbour.hpp"
#include "remote/remote_rig.hpp"

namespace {

namespace asio = boost::asio;
namespace net = kestrune::net;
namespace remote = kestrune::remote;
using remote::testing::RemoteRig;

constexpr std::size_t fanout_sessions = 8;

// A flow event of a busy symbol: the latest trades and the live candle, about 2 KB of JSON.
boost::json::value flow_payload() {
  boost::json::array trades;
  for (int n = 0; n < 40; ++n) {
    trades.push_back({{"p", 40000.5 + n}, {"q", 0.125 * n}, {"t", 1'700'000'000'000 + n}, {"s", n % 2}});
  }
  return {{"symbol", "BTCUSDT"}, {"trades", std::move(trades)}, {"c", 40012.5}, {"h", 40020.0}, {"l", 39990.0}};
}

void BM_RemotePing(benchmark::State& state) {
  RemoteRig rig;
  rig.run([&]() -> asio::awaitable<void> {
    auto ws = co_await remote::testing::log_in(rig.ws_url());
    const std::string request = R"({"id":1,"cmd":"ping","args":{}})";
    for (auto _ : state) {
      (void)co_await ws.send(net::WsFrame::text(request));
      benchmark::DoNotOptimize(co_await remote::testing::next_text(ws));
    }
  }, std::chrono::minutes(5));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RemotePing)->UseRealTime();

asio::awaitable<void> echo(net::WsConnection ws, net::ServerRequest) {
  for (;;) {
    auto received = co_await ws.receive();
    if (!received || !*received || (*received)->kind != net::WsFrameKind::text) {
      co_return;
    }
    (void)co_await ws.send(std::move(**received));
  }
}

// The caller owns the state and the server for longer than the await.
asio::awaitable<void> echo_round_trips(benchmark::State& state, net::HttpServer& server) {
  auto ws = co_await remote::testing::connect("ws://127.0.0.1:" + std::to_string(server.port()) + "/ws");
  const std::string request = R"({"id":1,"ok":true,"value":"pong"})";
  for (auto _ : state) {
    (void)co_await ws.send(net::WsFrame::text(request));
    benchmark::DoNotOptimize(co_await remote::testing::next_text(ws));
  }
  co_await server.stop();
}

// The same round trip with nothing but the WebSocket layer on both ends.
void BM_WsEcho(benchmark::State& state) {
  asio::io_context io;
  net::HttpRouter router;
  router.websocket("/ws", &echo);
  auto server = net::HttpServer::start(io.get_executor(), {}, std::move(router)).value();
  kestrune::testing::run_co(io, echo_round_trips(state, server), std::chrono::minutes(5), /*threads=*/2);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WsEcho)->UseRealTime();

// One event to every session and each session's copy read by its browser.
void BM_RemoteFanout8(benchmark::State& state) {
  RemoteRig rig;
  const auto payload = flow_payload();
  rig.run([&]() -> asio::awaitable<void> {
    std::vector<net::WsConnection> browsers;
    for (std::size_t n = 0; n < fanout_sessions; ++n) {
      browsers.push_back(co_await remote::testing::log_in(rig.ws_url()));
    }
    for (auto _ : state) {
      rig.state().broadcast("flow", payload);
      for (auto& browser : browsers) {
        benchmark::DoNotOptimize(co_await remote::testing::next_text(browser));
      }
    }
  }, std::chrono::minutes(5));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(fanout_sessions));
}
BENCHMARK(BM_RemoteFanout8)->UseRealTime();

// Fewer iterations than the neighbour's sockets wait: they all still hold their places at the last login.
constexpr int logins_beside_neighbour = 50;

// Argument: 0 no neighbour, 1 its sockets stay silent, 2 they each send a wrong code.
void BM_RemoteLoginBesideNeighbour(benchmark::State& state) {
  const auto neighbour_kind = state.range(0);
  RemoteRig rig(remote::SessionTimings{});
  rig.run([&]() -> asio::awaitable<void> {
    std::vector<remote::testing::Neighbour> neighbour;
    for (std::size_t n = 0; neighbour_kind > 0 && n < remote::LoginLimits{}.waiting; ++n) {
      neighbour.push_back(co_await remote::testing::Neighbour::connect("127.0.0.2", rig.port()));
      if (co_await neighbour.back().request("/ws") == "HTTP/1.1 101 Switching Protocols" && neighbour_kind == 2) {
        co_await neighbour.back().send_text(R"({"auth":"1123456789abcdefghijklmnopqrstuv"})");
      }
    }
    for (auto _ : state) {
      auto ws = co_await remote::testing::log_in(rig.ws_url());
      benchmark::DoNotOptimize(ws);
    }
  }, std::chrono::minutes(5));
}
BENCHMARK(BM_RemoteLoginBesideNeighbour)
    ->ArgName("neighbour")->Arg(0)->Arg(1)->Arg(2)->UseRealTime()->Iterations(logins_beside_neighbour);

}  // namespace
