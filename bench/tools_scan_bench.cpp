// A full market scan of 500 symbols, as the tool jobs run it on the program's runtime (eight workers, the
// limiter's HTTP client over TLS, the response cache), against loopback fakes of Binance's lists, ratios and
// daily klines, with the limiter's pacing off: its clock jumps over every wait. Beside it the anchor, the same
// requests sent bare one after another over one keep-alive connection. Target: at most twice the anchor.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "adapters/binance/binance_tool_urls.hpp"
#include "fakes/coin_sources_fake.hpp"
#include "fakes/fake_server.hpp"
#include "limits/limiter.hpp"
#include "net/http_client.hpp"
#include "net/runtime/runtime.hpp"
#include "pacing_off_time.hpp"
#include "support/run_co.hpp"
#include "tools/jobs.hpp"
#include "tools/limiter_source.hpp"

namespace kestrune::tools {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

constexpr int symbol_count = 500;
constexpr auto run_limit = std::chrono::minutes(5);

// Every document a scan of all three traits asks for, by its whole URL: 500 trading USDT perpetuals, their
// tickers, fundings and spot volumes, each one's three ratio series and two daily kline lists.
std::map<std::string, std::string> scan_documents() {
  std::string info = R"({"symbols":[)";
  std::string futures = "[";
  std::string premium = "[";
  std::string spot = "[";
  std::map<std::string, std::string> documents;
  for (int index = 0; index < symbol_count; ++index) {
    const auto symbol = fmt::format("C{:03}USDT", index);
    const char* comma = index == 0 ? "" : ",";
    info += fmt::format(R"({}{{"symbol":"{}","status":"TRADING","contractType":"PERPETUAL","quoteAsset":"USDT"}})",
                        comma, symbol);
    futures += fmt::format(R"({}{{"symbol":"{}","lastPrice":"{}","priceChangePercent":"1.5","quoteVolume":"9000000"}})",
                           comma, symbol, 1 + index);
    premium += fmt::format(R"({}{{"symbol":"{}","lastFundingRate":"{}"}})", comma, symbol, index % 7 == 0 ? 0.002 : 0.0001);
    spot += fmt::format(R"({}{{"symbol":"{}","quoteVolume":"1000000"}})", comma, symbol);
    const double global = index % 5 == 0 ? 0.7 : 1.0;
    using enum adapters::BinanceFuturesStat;
    for (const auto series : {global_accounts, top_positions, top_accounts}) {
      const double ratio = series == global_accounts ? global : 1.3;
      documents[adapters::binance_latest_ratio_url(series, symbol)] =
          fmt::format(R"([{{"longShortRatio":"{}","timestamp":1}}])", ratio);
    }
    for (const auto& url : adapters::binance_daily_klines_urls(symbol, 8)) {
      documents[url] = fakes::coin_kline_rows(std::vector<double>(8, 1), std::vector<double>(8, 5e6));
    }
  }
  const auto lists = adapters::binance_scan_list_urls();
  documents[lists[0]] = info + "]}";
  documents[lists[1]] = futures + "]";
  documents[lists[2]] = premium + "]";
  documents[lists[3]] = spot + "]";
  return documents;
}

// The host of every URL, each once.
std::vector<std::string> hosts_of(const std::map<std::string, std::string>& documents) {
  std::vector<std::string> hosts;
  for (const auto& [url, body] : documents) {
    auto host = url.substr(8, url.find('/', 8) - 8);
    if (std::ranges::find(hosts, host) == hosts.end()) {
      hosts.push_back(std::move(host));
    }
  }
  return hosts;
}

std::vector<std::string> with_port(std::vector<std::string> hosts) {
  for (auto& host : hosts) {
    host += ":443";
  }
  return hosts;
}

// One fake Binance answering every document by the URL it was asked as, and counting the requests.
struct LoopbackBinance {
  LoopbackBinance() {
    fake.on_any([this](const net::ServerRequest& request) {
      const auto host = request.header("host").value_or("");
      const auto found = documents.find(fmt::format("https://{}{}", host, request.target));
      return found != documents.end() ? fakes::FakeReply{.body = found->second} : fakes::FakeReply{.status = 404};
    });
    net::set_net_overrides(fake.overrides_for(with_port(hosts_of(documents))));
  }
  ~LoopbackBinance() { net::set_net_overrides({}); }

  const std::map<std::string, std::string> documents = scan_documents();
  fakes::FakeServer fake{{.hosts = hosts_of(documents),
                          .lifetime = std::chrono::duration_cast<std::chrono::seconds>(run_limit),
                          .threads = 4}};
};

void BM_ScanOf500Symbols(benchmark::State& state) {
  LoopbackBinance binance;
  net::Runtime runtime;
  runtime.start();
  auto limiter = limits::Limiter::create({.time = std::make_shared<bench::PacingOffTime>()}).value();
  std::size_t requests = 0;
  std::size_t flagged = 0;
  for (auto _ : state) {
    // A registry of its own each round, so no answer comes from the last round's cache.
    auto jobs = Jobs::create({.executor = runtime.executor(), .source = std::make_shared<LimiterSource>(limiter)});
    const auto before = binance.fake.requests().size();
    const auto started =
        jobs->start_scan({.traits = {ScanTrait::funding, ScanTrait::divergence, ScanTrait::volume_median},
                          .min_volume_usd = 0});
    const auto job = jobs->get(started.id);
    auto changes = job->subscribe();
    while (!job_has_ended(job->state())) {
      (void)kestrune::testing::run_co(changes.changed(), run_limit);
    }
    requests = binance.fake.requests().size() - before;
    const auto status = job->status_json();
    flagged = status.at("results").as_array().size();
    if (job->state() != JobState::done || status.at("progress").at("total").to_number<int>() != symbol_count) {
      state.SkipWithError("the scan did not end done over every symbol");
      break;
    }
  }
  runtime.stop();
  state.counters["requests_per_symbol"] = static_cast<double>(requests) / symbol_count;
  state.counters["flagged"] = static_cast<double>(flagged);
}
BENCHMARK(BM_ScanOf500Symbols)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The anchor: every URL the scan asks for, one after another on one keep-alive connection, bodies read whole.
asio::awaitable<bool> send_bare(net::HttpClient& client, const std::vector<std::string>& urls) {
  for (const auto& url : urls) {
    net::HttpRequest request{.url = url};
    auto response = co_await client.send(std::move(request));
    if (!response || response->status != 200) {
      co_return false;
    }
  }
  co_return true;
}

void BM_ScanRequestsSentBare(benchmark::State& state) {
  LoopbackBinance binance;
  std::vector<std::string> urls;
  for (const auto& [url, body] : binance.documents) {
    // The scan asks the top-account ratio only where the top-position one gives none, which here is never.
    if (!url.contains("topLongShortAccountRatio")) {
      urls.push_back(url);
    }
  }
  auto client = net::HttpClient::create().value();
  for (auto _ : state) {
    if (!kestrune::testing::run_co(send_bare(client, urls), run_limit)) {
      state.SkipWithError("a bare request failed");
      break;
    }
  }
  state.counters["requests_per_symbol"] = static_cast<double>(urls.size()) / symbol_count;
  state.counters["connections"] = static_cast<double>(binance.fake.connections());
}
BENCHMARK(BM_ScanRequestsSentBare)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
}  // namespace kestrune::tools
