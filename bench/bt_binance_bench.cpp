// The trainer's Binance client on a page of 1000 one-minute klines from the loopback history fake over TLS,
// against a bare HttpClient::send of the same address in the same run: its anchor. The client adds a permit,
// the head hand-back, the header reads and the JSON parse of the body, which runs as the body arrives; the
// budget is 1.2× the bare send. Boost.JSON alone on the same body is the parse floor.
#include <chrono>
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>
#include <boost/asio/awaitable.hpp>
#include <boost/json/parse.hpp>

#include "adapters/binance/binance_klines.hpp"
#include "bt/binance/binance_client.hpp"
#include "fakes/binance_history_fake.hpp"
#include "net/http_client.hpp"
#include "support/run_co.hpp"

namespace kestrune::bt {
namespace {

namespace asio = boost::asio;

constexpr std::int64_t end_ms = 1'700'002'800'000;
constexpr std::int64_t rows = 1000;
constexpr auto run_limit = std::chrono::minutes(10);

std::string page_url() {
  return adapters::binance_klines_url(
      {.symbol = "BTCUSDT", .interval = "1m", .window = {.start_ms = end_ms - rows * 60'000, .limit = rows}});
}

asio::awaitable<void> get_pages(benchmark::State& state, BinanceClient client, std::string url) {
  for (auto _ : state) {
    auto page = co_await binance_get(client, url, true);
    if (!page || !*page || (*page)->as_array().size() != rows) {
      state.SkipWithError("the client did not return the page");
    }
  }
}

asio::awaitable<void> send_pages(benchmark::State& state, net::HttpClient& http, std::string url) {
  for (auto _ : state) {
    // Named, not a braced temporary in the await: g++ 12 copies such a temporary's short strings wrongly.
    net::HttpRequest request{.url = url, .timeout = std::chrono::seconds(20), .max_body_bytes = std::size_t{64} << 20};
    auto sent = co_await http.send(std::move(request));
    if (!sent || sent->status != 200 || sent->body.size() < rows * 100) {
      state.SkipWithError("the page did not come");
    }
  }
}

void BM_BinanceGetKlinePage(benchmark::State& state) {
  fakes::BinanceHistoryFake fake(end_ms - rows * 60'000, end_ms);
  auto client = binance_http_client().value();
  kestrune::testing::run_co(get_pages(state, client, page_url()), run_limit);
  client.http->stop();
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_BinanceGetKlinePage)->UseRealTime();

void BM_HttpSendKlinePage(benchmark::State& state) {
  fakes::BinanceHistoryFake fake(end_ms - rows * 60'000, end_ms);
  auto http = net::HttpClient::create({.user_agent = "plot-winder-trainer/0.1"}).value();
  kestrune::testing::run_co(send_pages(state, http, page_url()), run_limit);
  http.stop();
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_HttpSendKlinePage)->UseRealTime();

// The parse floor: Boost.JSON alone on the same body, as the client decodes it.
void BM_ParseKlinePage(benchmark::State& state) {
  fakes::BinanceHistoryFake fake(end_ms - rows * 60'000, end_ms);
  auto http = net::HttpClient::create().value();
  const auto body = kestrune::testing::run_co([](net::HttpClient& client, std::string url) -> asio::awaitable<std::string> {
    net::HttpRequest request{.url = std::move(url)};
    auto sent = co_await client.send(std::move(request));
    co_return sent ? sent->body : std::string();
  }(http, page_url()), run_limit);
  http.stop();
  for (auto _ : state) {
    auto value = boost::json::parse(body);
    benchmark::DoNotOptimize(value);
  }
  state.counters["body_bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_ParseKlinePage);

}  // namespace
}  // namespace kestrune::bt
