// Requests per second on keep-alive to the fake HTTP server, one at a time and 16 in flight, plain and over
// TLS, against the loopback limit: round trips of a request-sized message through a raw TCP echo.
#include <benchmark/benchmark.h>

#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/write.hpp>

#include "fakes/fake_server.hpp"
#include "fakes/raw_peer.hpp"
#include "net/http_client.hpp"
#include "net/runtime/task.hpp"
#include "support/run_co.hpp"

namespace {

namespace asio = boost::asio;
namespace net = kestrune::net;
using kestrune::fakes::FakeReply;
using kestrune::fakes::FakeServer;

constexpr std::string_view answer_body = R"({"retCode":0,"retMsg":"OK","result":{"timeSecond":"1700000000"}})";
// What the client sends for one such request, near enough in size.
constexpr std::string_view request_text =
    "GET /v5/market/time HTTP/1.1\r\nHost: 127.0.0.1:40000\r\nUser-Agent: tallowmere/0.1\r\nAccept: */*\r\n"
    "Accept-Encoding: deflate, gzip, br\r\n\r\n";
constexpr auto run_limit = std::chrono::minutes(10);

asio::awaitable<bool> fetch(net::HttpClient& client, std::string url) {
  // Named, not a braced temporary in the await: g++ 12 copies such a temporary's short strings wrongly.
  net::HttpRequest request{.url = std::move(url)};
  auto response = co_await client.send(std::move(request));
  co_return response && response->status == 200 && response->body == answer_body;
}

// `in_flight` requests per benchmark iteration, awaited together. `state` and `client` belong to the
// caller, who waits for the end.
asio::awaitable<void> send_requests(benchmark::State& state, net::HttpClient& client, std::string url,
                                    int in_flight) {
  auto executor = co_await asio::this_coro::executor;
  for (auto _ : state) {
    std::vector<net::JoinHandle<bool>> requests;
    for (int index = 0; index < in_flight; ++index) {
      requests.push_back(net::spawn(executor, fetch(client, url)));
    }
    for (auto& request : requests) {
      if (auto answered = co_await request.join(); !answered || !*answered) {
        state.SkipWithError("a request failed or got the wrong answer");
      }
    }
  }
}

void BM_HttpKeepAlive(benchmark::State& state) {
  const int in_flight = static_cast<int>(state.range(0));
  const bool tls = state.range(1) != 0;
  FakeServer fake({.tls = tls, .lifetime = std::chrono::duration_cast<std::chrono::seconds>(run_limit)});
  fake.on("/v5/market/time", FakeReply{.body = std::string(answer_body)});
  net::set_net_overrides(fake.overrides_for({}));
  auto client = net::HttpClient::create().value();
  kestrune::testing::run_co(send_requests(state, client, fake.http_base() + "/v5/market/time", in_flight),
                            run_limit);
  net::set_net_overrides({});
  state.SetItemsProcessed(state.iterations() * in_flight);
  state.counters["connections"] = static_cast<double>(fake.connections());
}
BENCHMARK(BM_HttpKeepAlive)->ArgNames({"in_flight", "tls"})->ArgsProduct({{1, 16}, {0, 1}})->UseRealTime();

// The loopback limit on one connection: a request-sized message out and the same bytes back.
void BM_HttpLoopbackLimit(benchmark::State& state) {
  auto peer = kestrune::fakes::RawPeer::echo();
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::make_address("127.0.0.1"), peer.port()});
  socket.set_option(asio::ip::tcp::no_delay(true));
  std::vector<char> echoed(request_text.size());
  for (auto _ : state) {
    asio::write(socket, asio::buffer(request_text));
    asio::read(socket, asio::buffer(echoed));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HttpLoopbackLimit)->UseRealTime();

}  // namespace
