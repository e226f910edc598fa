// Finishing a trade over a 60-day horizon against the bare reads of its minutes: bt_finish_trade of a long held
// open to the horizon's end over 86 400 stored minutes (it loads them once, simulates, measures, folds the bars
// after the plan and journals the trade) beside two bare SELECTs of the same minutes. Goal: at most 3×. Offline
// and fully covered, so nothing asks the network; each finish gets a fresh session outside the timing.
#include <benchmark/benchmark.h>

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

#include "bt/commands/finish_trade.hpp"
#include "bt/db/candle_store.hpp"
#include "bt/db/coverage.hpp"
#include "bt/db/series.hpp"
#include "bt/db/settings.hpp"
#include "bt/offline.hpp"
#include "bt/sim/trade.hpp"
#include "bt_bare_rows.hpp"
#include "bt_stored_trainer.hpp"
#include "net/runtime/task_executor.hpp"
#include "types/clock.hpp"

namespace kestrune::bt {
namespace {

using bench::minute_ms;
using bench::origin_ms;
using bench::reply;

constexpr std::int64_t horizon_minutes = 60 * 1440;
constexpr std::int64_t end_ms = origin_ms + horizon_minutes * minute_ms;

struct FinishFile {
  FinishFile() : stored("kestrune_bt_finish", horizon_minutes, origin_ms - 3'600'000, "horizon_days", 60) {}

  // A session with a market long placed at the first minute, stop and target out of reach.
  std::uint64_t add_session() {
    const sim::Plan plan{.side = sim::Side::long_side, .entry1 = {.price = std::nullopt, .pct = 100}, .sl = 50,
                         .tps = {{.price = 500, .pct = 100}}};
    auto trade = sim::place_plan(plan, sim::SimConfig{}, origin_ms, 100).value();
    const auto id = state->next_session_id.fetch_add(1);
    const std::lock_guard lock(state->sessions_mutex);
    state->sessions[id] = Session{.id = id, .mode = "majors", .symbol = "BTCUSDT", .source = "binance",
                                  .onboard_ms = origin_ms, .start_ms = origin_ms, .cursor_ms = origin_ms,
                                  .decision_tf = sim::Tf::h1, .trade = std::move(trade)};
    return id;
  }

  bench::StoredTrainer stored;
  std::shared_ptr<AppState>& state = stored.state;
};

void BM_FinishTrade60Days(benchmark::State& state) {
  FinishFile file;
  boost::asio::io_context context;
  for (auto _ : state) {
    state.PauseTiming();
    const auto id = file.add_session();
    state.ResumeTiming();
    auto finished = reply(context, bt_finish_trade(file.state, id));
    if (!finished || finished->trade.close_reason != "horizon reached") {
      state.SkipWithError(finished ? "not held to the horizon" : finished.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(finished);
  }
  state.SetItemsProcessed(state.iterations() * horizon_minutes);
}
BENCHMARK(BM_FinishTrade60Days)->Unit(benchmark::kMillisecond);

void BM_FinishBareSelects(benchmark::State& state) {
  FinishFile file;
  for (auto _ : state) {
    const bool read = file.state->db->step([&](db::Connection& conn) {
      SQLite::Statement query(conn.db(),
                              "SELECT open_time,o,h,l,c,volume,quote_volume,taker_buy_base,taker_buy_quote,trades "
                              "FROM candles_1m WHERE symbol='BTCUSDT' AND source='binance' AND open_time>=?1 "
                              "AND open_time<?2 ORDER BY open_time");
      query.bind(1, origin_ms);
      query.bind(2, end_ms);
      const auto first = bench::select_rows(query);
      const auto second = bench::select_rows(query);
      benchmark::DoNotOptimize(second);
      return first.size() == static_cast<std::size_t>(horizon_minutes) && second.size() == first.size();
    });
    if (!read) {
      state.SkipWithError("read");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * horizon_minutes);
}
BENCHMARK(BM_FinishBareSelects)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrune::bt
