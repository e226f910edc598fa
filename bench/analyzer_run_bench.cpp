// A whole analyzer run over 200 symbols, as the analyzer command starts it on the program's runtime, against
// the loopback Binance history fake, with the limiter's pacing off: the scan of two days of minute candles, every
// coin's job with its twelve series and its trade replay, the pattern table and the save. The fake's saw tooth
// drops some 4.7 % in one minute every 50 minutes, so the settings are the shipped ones but a 4.5 % move.
// Reported: wall time, the CPU time of the program's threads (the fake's own threads left out), requests.
// Beside it, in the same benchmark, the anchor over the same data: the detector over every coin's scanned
// candles, measure_window over every move on a job's history and the fold of as many trade pages as the run
// fetched, on one thread. Target: the program's CPU time at most twice the anchor's (cpu_ratio <= 2).
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include "analyzer/detect.hpp"
#include "analyzer/measure_window.hpp"
#include "analyzer/quiet_services.hpp"
#include "analyzer/replay_bars.hpp"
#include "analyzer/run_store.hpp"
#include "analyzer/run_task.hpp"
#include "fakes/binance_history_fake.hpp"
#include "job_bundle.hpp"
#include "net/runtime/runtime.hpp"
#include "pacing_off_time.hpp"
#include "support/run_co.hpp"
#include "support/temp_dir.hpp"
#include "types/time_units.hpp"

namespace kestrune::analyzer {
namespace {

using types::day_ms;
using types::minute_ms;

constexpr int symbol_count = 200;
constexpr auto run_limit = std::chrono::minutes(3);
constexpr std::int64_t origin_ms = bench::PacingOffTime::origin_ms;

Params run_params() {
  Params params;
  params.min_pct = 4.5;
  return params.validate().value();
}

std::string symbol_of(int index) { return fmt::format("S{:03}USDT", index); }

std::string exchange_info() {
  std::string body = R"({"symbols":[)";
  for (int index = 0; index < symbol_count; ++index) {
    body += fmt::format(R"({}{{"symbol":"{}","status":"TRADING","contractType":"PERPETUAL","quoteAsset":"USDT",)"
                        R"("filters":[{{"filterType":"PRICE_FILTER","tickSize":"0.01"}}]}})",
                        index == 0 ? "" : ",", symbol_of(index));
  }
  return body + "]}";
}

// CPU nanoseconds: the process's, the calling thread's, and another thread's from its schedstat.
std::int64_t process_cpu_ns() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

std::int64_t thread_cpu_now_ns() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

std::int64_t thread_cpu_ns(const std::string& tid) {
  std::ifstream in("/proc/self/task/" + tid + "/schedstat");
  std::int64_t ns = 0;
  in >> ns;
  return ns;
}

std::set<std::string> threads_now() {
  std::set<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    out.insert(entry.path().filename().string());
  }
  return out;
}

std::int64_t cpu_of(const std::set<std::string>& threads) {
  std::int64_t sum = 0;
  for (const auto& tid : threads) sum += thread_cpu_ns(tid);
  return sum;
}

// The fake's threads are those its construction started.
struct LoopbackHistory {
  LoopbackHistory() { fake.set_exchange_info(exchange_info()); }
  std::set<std::string> before = threads_now();
  fakes::BinanceHistoryFake fake{origin_ms - 10 * day_ms, origin_ms + 10 * day_ms};
  std::set<std::string> threads = [this] {
    std::set<std::string> started;
    std::ranges::set_difference(threads_now(), before, std::inserter(started, started.end()));
    return started;
  }();
};

// The status of the run once it has ended.
class EndWatch {
public:
  Emit emitter() {
    return [this](std::string, boost::json::value payload) {
      if (payload.at("state") != "running") {
        std::lock_guard lock(mutex_);
        ended_ = std::move(payload);
        changed_.notify_all();
      }
    };
  }
  boost::json::value wait() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, run_limit, [&] { return !ended_.is_null(); });
    return std::exchange(ended_, nullptr);
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  boost::json::value ended_;
};

struct RunCounts {
  std::size_t requests = 0;
  std::size_t trade_pages = 0;
  std::size_t windows = 0;
};

// The fake's trades, one a second at its close, as pages of 1000 in its text.
std::vector<std::string> trade_pages(std::int64_t from_ms, std::size_t count) {
  std::vector<std::string> pages;
  std::int64_t id = 0;
  for (std::size_t page = 0; page < count; ++page) {
    std::string text = "[";
    for (int index = 0; index < 1000; ++index, ++id) {
      const std::int64_t t = from_ms + id * 1000;
      text += fmt::format(R"({}{{"a":{},"p":"{:.2f}","q":"0.500","f":{},"l":{},"T":{},"m":{}}})", index ? "," : "",
                          id, fakes::binance_fake_close(t), id, id, t, id % 2 == 0 ? "true" : "false");
    }
    pages.push_back(text + "]");
  }
  return pages;
}

std::vector<Kline> fake_klines(std::int64_t from_ms, std::int64_t to_ms) {
  std::vector<Kline> out;
  for (std::int64_t t = from_ms; t < to_ms; t += minute_ms) {
    const double close = fakes::binance_fake_close(t);
    out.push_back(Kline{.open_time = t, .open = close - 0.05, .high = close + 0.1, .low = close - 0.15, .close = close,
                        .volume = 12.5, .quote_volume = 1250, .taker_buy_base = 6, .taker_buy_quote = 600});
  }
  return out;
}

// The anchor, with the counts a run over the fake gives: its two days of candles, its windows (every move, no
// control window in a saw tooth) and the pages its budget of 3000 lets the replay fetch.
// The anchor's CPU nanoseconds on this thread: the detector over every coin's two days of candles, measure_window
// over each move it finds on a job's history (no control window in a saw tooth), and the fold of `page_count`
// trade pages, all over the fake's own data.
std::int64_t stages_alone_ns(std::size_t page_count, std::size_t& windows) {
  const Params params = run_params();
  const std::int64_t to_ms = origin_ms;
  const std::int64_t from_ms = to_ms - static_cast<std::int64_t>(params.days * day_ms);
  const auto klines = fake_klines(from_ms, to_ms);
  const auto history = bench::job_bundle(from_ms - day_ms, to_ms, fakes::binance_fake_close);
  const auto pages = trade_pages(from_ms, page_count);
  RunContext context{.params = params, .period_end = to_ms};
  context.params.footprint = false;  // the replay is the fold below
  const UniverseEntry entry{"S000USDT", 0.01};
  const OnchainReads reads = testing::quiet_services(nullptr, {}).onchain;
  const auto started = thread_cpu_now_ns();
  windows = 0;
  for (int coin = 0; coin < symbol_count; ++coin) {
    const auto moves = find_moves(klines, params.min_pct, static_cast<std::uint64_t>(params.max_minutes));
    for (const auto& move : moves) {
      benchmark::DoNotOptimize(measure_window(history, move.start, move, moves, entry, context, reads, to_ms));
    }
    windows += moves.size();
  }
  ReplayBars bars(0.01, 2);
  for (const auto& text : pages) {
    const auto page = boost::json::parse(text);
    for (const auto& element : page.as_array()) bars.add(read_agg_trade(element).trade);
  }
  benchmark::DoNotOptimize(bars.bars_in_time_order());
  return thread_cpu_now_ns() - started;
}

void BM_AnalyzerRunOf200Symbols(benchmark::State& state) {
  LoopbackHistory binance;
  net::Runtime runtime;
  runtime.start();
  auto limiter = limits::Limiter::create({.time = std::make_shared<bench::PacingOffTime>()}).value();
  kestrune::testing::TempDir folder;
  EndWatch watch;
  types::ManualClock clock{origin_ms};
  AnalyzerRun run{watch.emitter(), clock};
  RunCounts counts;
  std::int64_t program_cpu = 0;
  for (auto _ : state) {
    const auto requests_before = binance.fake.server().requests().size();
    const auto pages_before = binance.fake.count("/fapi/v1/aggTrades");
    const auto cpu_before = process_cpu_ns();
    const auto fake_cpu_before = cpu_of(binance.threads);
    const auto started = run.start(run_params(), [&](RunTicket ticket) {
      runtime.spawn(analyzer_task(std::move(ticket), run, testing::quiet_services(limiter, folder.path())));
    });
    const auto ended = watch.wait();
    program_cpu += (process_cpu_ns() - cpu_before) - (cpu_of(binance.threads) - fake_cpu_before);
    if (!started || ended.is_null() || ended.at("state") != "done") {
      state.SkipWithError("the run did not end done");
      break;
    }
    const auto stored = load_analyzer_run(folder.path(), "latest").value();
    counts = RunCounts{.requests = binance.fake.server().requests().size() - requests_before,
                       .trade_pages = binance.fake.count("/fapi/v1/aggTrades") - pages_before,
                       .windows = static_cast<std::size_t>(stored.at("summary").at("moves").as_int64() +
                                                           stored.at("summary").at("baseline").as_int64())};
    if (stored.at("summary").at("coins").as_int64() != symbol_count || counts.windows == 0) {
      state.SkipWithError("the run did not measure every coin");
      break;
    }
  }
  runtime.stop();
  const auto rounds = static_cast<double>(state.iterations());
  std::size_t anchor_windows = 0;
  const auto anchor_cpu = static_cast<double>(stages_alone_ns(counts.trade_pages, anchor_windows));
  state.counters["program_cpu_s"] = static_cast<double>(program_cpu) / 1e9 / rounds;
  state.counters["anchor_cpu_s"] = anchor_cpu / 1e9;
  state.counters["cpu_ratio"] = static_cast<double>(program_cpu) / rounds / anchor_cpu;
  state.counters["anchor_windows"] = static_cast<double>(anchor_windows);
  state.counters["requests"] = static_cast<double>(counts.requests);
  state.counters["connections"] = static_cast<double>(binance.fake.server().connections()) / rounds;
  state.counters["trade_pages"] = static_cast<double>(counts.trade_pages);
  state.counters["windows"] = static_cast<double>(counts.windows);
}
// Two rounds stay well inside the fake's lifetime.
BENCHMARK(BM_AnalyzerRunOf200Symbols)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(2);


}  // namespace
}  // namespace kestrune::analyzer
