// The market feed's once-a-second work over a whole market of 700 perpetuals: one ticker array and one
// mark-price array read and applied to the board, and one detector scan over 330 s of history per symbol.
// Each must stay far inside its one-second period (the budget is 5 %, 50 ms). Paired with the two frames parsed
// by Boost.JSON alone (the parse limit of the apply) and a bare walk over the same histories (the scan's floor).
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include "adapters/binance/binance_market_feed.hpp"
#include "feeds/live_alerts.hpp"
#include "feeds/market_board.hpp"

namespace kestrune::feeds {
namespace {

constexpr int symbol_count = 700;
constexpr std::int64_t bench_now_ms = 1'700'000'000'000;

std::string bench_symbol(int index) { return fmt::format("SYM{}USDT", index); }

std::string ticker_array() {
  std::string data;
  for (int index = 0; index < symbol_count; ++index) {
    data += data.empty() ? "" : ",";
    data += fmt::format(
        R"({{"e":"24hrTicker","E":1700000000000,"s":"{}","p":"0.0150","P":"1.234","w":"1.2","c":"{:.4f}","Q":"10",)"
        R"("o":"1.2","h":"1.3","l":"1.1","v":"123456","q":"{:.2f}","O":1699913600000,"C":1700000000000,)"
        R"("F":1,"L":2,"n":3}})",
        bench_symbol(index), 1.0 + index * 0.01, 5e6 + index * 1000.0);
  }
  return R"({"stream":"!ticker@arr","data":[)" + data + "]}";
}

std::string mark_price_array() {
  std::string data;
  for (int index = 0; index < symbol_count; ++index) {
    data += data.empty() ? "" : ",";
    data += fmt::format(
        R"({{"e":"markPriceUpdate","E":1700000000000,"s":"{}","p":"{:.4f}","P":"1.2","i":"1.2","r":"0.00010000",)"
        R"("T":1700003600000}})",
        bench_symbol(index), 1.0 + index * 0.01);
  }
  return R"({"stream":"!markPrice@arr@1s","data":[)" + data + "]}";
}

const std::string& tickers_text() {
  static const auto text = ticker_array();
  return text;
}
const std::string& marks_text() {
  static const auto text = mark_price_array();
  return text;
}

void apply_frame(MarketBoard& board, std::string_view text, std::int64_t now_ms) {
  const auto rows = adapters::binance_market_frame(text);
  for (const auto& row : rows->tickers) {
    apply_ticker(board, row.symbol, row.price, row.change_pct, row.volume_usd, now_ms);
  }
  for (const auto& row : rows->fundings) {
    apply_funding(board, row.symbol, row.funding, row.next_funding, now_ms);
  }
}

// The stream's work per second: both arrays read outside the lock, then applied.
void BM_MarketFeedApplyTickerAndMarkPrice(benchmark::State& state) {
  MarketBoard board;
  for (auto _ : state) {
    apply_frame(board, tickers_text(), bench_now_ms);
    apply_frame(board, marks_text(), bench_now_ms);
    benchmark::DoNotOptimize(board.ticks.size());
  }
  state.counters["budget_ms"] = 50;
}
BENCHMARK(BM_MarketFeedApplyTickerAndMarkPrice)->Unit(benchmark::kMillisecond);

void BM_MarketFeedParseOnlyAnchor(benchmark::State& state) {
  for (auto _ : state) {
    auto tickers = boost::json::parse(tickers_text());
    auto marks = boost::json::parse(marks_text());
    benchmark::DoNotOptimize(tickers);
    benchmark::DoNotOptimize(marks);
  }
}
BENCHMARK(BM_MarketFeedParseOnlyAnchor)->Unit(benchmark::kMillisecond);

// A board of 700 fresh symbols whose histories hold 330 s of samples, every check on, no alert due.
MarketBoard filled_board() {
  MarketBoard board;
  for (int index = 0; index < symbol_count; ++index) {
    const auto symbol = bench_symbol(index);
    apply_ticker(board, symbol, 1.0 + index * 0.01, 1, 5e6, bench_now_ms);
    apply_funding(board, symbol, 0.0001, bench_now_ms + 3600000, bench_now_ms);
    auto& history = board.history[symbol];
    for (std::int64_t second = bench_now_ms / 1000 - 330; second < bench_now_ms / 1000; ++second) {
      history.push_back({.sec = second, .price = 1.0 + index * 0.01, .vol24_usd = 5e6});
    }
  }
  return board;
}

void BM_LiveAlertScan(benchmark::State& state) {
  auto board = filled_board();
  const LiveRules rules;
  std::int64_t now_ms = bench_now_ms;
  for (auto _ : state) {
    // Each scan is the next second's, as the loop runs them: one sample in, one out per symbol.
    state.PauseTiming();
    for (auto& [symbol, tick] : board.ticks) {
      tick.ts = now_ms;
    }
    state.ResumeTiming();
    auto alerts = scan_live_alerts(board, now_ms, rules);
    benchmark::DoNotOptimize(alerts);
    now_ms += 1000;
  }
  state.counters["budget_ms"] = 50;
}
BENCHMARK(BM_LiveAlertScan)->Unit(benchmark::kMillisecond);

// The floor of a scan: every history walked once for its two baselines, nothing else.
void BM_LiveAlertScanWalkAnchor(benchmark::State& state) {
  const auto board = filled_board();
  const std::int64_t now_s = bench_now_ms / 1000;
  for (auto _ : state) {
    double sum = 0;
    for (const auto& [symbol, history] : board.history) {
      for (const auto& sample : history) {
        if (sample.sec <= now_s - 60) {
          sum += sample.price;
        }
      }
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_LiveAlertScanWalkAnchor)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrune::feeds
