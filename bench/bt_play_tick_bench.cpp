// One tick of the trainer's play button against the bare reads it makes: bt_step of one minute on a session with
// an open trade over stored minutes, then bt_get_chart of three bar slots (two closed bars at a minute's start), beside load_1m_candles, load_funding_between,
// last_1m_close_before and load_tf_candles of the same stretch. Goals: the tick at most twice the bare reads, and
// its 99th percentile under 10 ms, a quarter of the fastest play interval (40 ms). Offline, so no tick asks the
// network; the database holds 30 days of minutes with their coverage. The background load each step starts runs
// outside the timing, as it runs beside the reply in the program.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <vector>

#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "bt/commands/chart.hpp"
#include "bt/commands/step.hpp"
#include "bt/db/candle_store.hpp"
#include "bt/db/coverage.hpp"
#include "bt/db/series.hpp"
#include "bt/db/settings.hpp"
#include "bt/db/tf_cache.hpp"
#include "bt/offline.hpp"
#include "bt/sim/trade.hpp"
#include "net/runtime/task_executor.hpp"
#include "types/clock.hpp"

#include "bt_stored_trainer.hpp"

namespace kestrune::bt {
namespace {

using bench::minute_ms;
using bench::origin_ms;
using bench::reply;

constexpr std::int64_t stored_minutes = 30 * 1440;
constexpr std::int64_t start_ms = origin_ms + 60 * minute_ms;
constexpr std::int64_t end_ms = origin_ms + stored_minutes * minute_ms;

struct PlayFile {
  PlayFile() : stored("kestrune_bt_play", stored_minutes, origin_ms, "pause_on_event", false) { reset(); }

  // The session back at its start with a long open since the minute before, stop and target out of reach.
  void reset() {
    const sim::Plan plan{.side = sim::Side::long_side, .entry1 = {.price = std::nullopt, .pct = 100}, .sl = 50,
                         .tps = {{.price = 500, .pct = 100}}};
    auto trade = sim::place_plan(plan, sim::SimConfig{}, start_ms - minute_ms, 100).value();
    const Candle first{.open_time = start_ms - minute_ms, .o = 100, .h = 100, .l = 100, .c = 100};
    (void)sim::sim_step(trade, std::span(&first, 1), {}, false);
    const std::lock_guard lock(state->sessions_mutex);
    state->sessions[1] = Session{.id = 1, .mode = "majors", .symbol = "BTCUSDT", .source = "binance",
                                 .onboard_ms = origin_ms, .start_ms = start_ms, .cursor_ms = start_ms,
                                 .trade = std::move(trade)};
  }
  std::int64_t cursor() const { return state->session(1)->cursor_ms; }

  bench::StoredTrainer stored;
  std::shared_ptr<AppState>& state = stored.state;
};

void drain(boost::asio::io_context& context) {
  context.restart();
  context.run();
}

void report_p99(benchmark::State& state, std::vector<double>& micros) {
  std::sort(micros.begin(), micros.end());
  if (!micros.empty()) {
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  }
}

void BM_PlayTick(benchmark::State& state) {
  PlayFile file;
  boost::asio::io_context context;
  std::vector<double> micros;
  for (auto _ : state) {
    if (file.cursor() >= end_ms - 2 * minute_ms) {
      state.PauseTiming();
      file.reset();
      state.ResumeTiming();
    }
    const auto began = std::chrono::steady_clock::now();
    auto stepped = reply(context, bt_step(file.state, {.session_id = 1, .tf = sim::Tf::m1, .n = 1}));
    auto chart = reply(context, bt_get_chart(file.state, {.session_id = 1, .tf = sim::Tf::m1, .bars = 3}));
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - began).count());
    state.PauseTiming();
    drain(context);
    state.ResumeTiming();
    if (!stepped || !chart || chart->bars.size() != 2) {
      state.SkipWithError(stepped ? "chart" : stepped.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(chart);
  }
  report_p99(state, micros);
}
BENCHMARK(BM_PlayTick)->Unit(benchmark::kMicrosecond);

void BM_PlayTickBareReads(benchmark::State& state) {
  PlayFile file;
  std::vector<double> micros;
  std::int64_t cursor = start_ms;
  for (auto _ : state) {
    if (cursor >= end_ms - 2 * minute_ms) {
      cursor = start_ms;
    }
    const auto target = cursor + minute_ms;
    const auto began = std::chrono::steady_clock::now();
    const bool read = file.state->db->step([&](db::Connection& conn) {
      auto minutes = db::load_1m_candles(conn, "BTCUSDT", "binance", cursor, target);
      auto funding = db::load_funding_between(conn, "BTCUSDT", start_ms - minute_ms - 1, target);
      auto close = db::last_1m_close_before(conn, "BTCUSDT", "binance", target);
      auto bars = db::load_tf_candles(conn, "BTCUSDT", "binance", target - 2 * minute_ms, target, minute_ms);
      benchmark::DoNotOptimize(bars);
      return minutes && funding && close && bars && bars->size() == 2;
    });
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - began).count());
    if (!read) {
      state.SkipWithError("read");
      return;
    }
    cursor = target;
  }
  report_p99(state, micros);
}
BENCHMARK(BM_PlayTickBareReads)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestrune::bt
