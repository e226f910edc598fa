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
#include "net/runtime/task_executor.hpp"
#include "types/clock.hpp"

namespace kestrune::bt {
namespace {

constexpr std::int64_t minute_ms = 60'000;
constexpr std::int64_t origin_ms = 1'699'920'000'000;  // 2023-11-14 00:00 UTC
constexpr std::int64_t horizon_minutes = 60 * 1440;
constexpr std::int64_t end_ms = origin_ms + horizon_minutes * minute_ms;

struct FinishFile {
  FinishFile() : dir(std::filesystem::temp_directory_path() / ("kestrune_bt_finish_" + std::to_string(::getpid()))) {
    set_offline(true);
    std::filesystem::create_directories(dir);
    auto built = AppState::create({.data_dir = dir, .env_bt_db = (dir / "replay.sqlite").string(), .clock = &clock});
    if (!built) {
      std::abort();
    }
    state = std::move(*built);
    std::vector<Candle> minutes;
    for (std::int64_t n = 0; n < horizon_minutes; ++n) {
      const double price = 100 + static_cast<double>(n % 50) / 10;
      minutes.push_back({.open_time = origin_ms + n * minute_ms, .o = price, .h = price + 0.1, .l = price - 0.15,
                         .c = price, .volume = 12.5, .quote_volume = 1250});
    }
    std::vector<db::FundingSettlement> funding;
    for (auto t = origin_ms; t < end_ms; t += 8 * 60 * minute_ms) {
      funding.push_back({t, 0.0001});
    }
    const bool stored = state->db->step([&](db::Connection& conn) {
      return db::store_1m_candles(conn, "BTCUSDT", "binance", minutes) &&
             db::add_coverage(conn, "BTCUSDT", "binance", origin_ms - 3'600'000, end_ms) &&
             db::store_funding_history(conn, "BTCUSDT", funding) &&
             db::add_coverage(conn, "BTCUSDT", "funding", origin_ms, end_ms) &&
             db::set_setting(conn, "horizon_days", 60);
    });
    if (!stored) {
      std::abort();
    }
  }
  ~FinishFile() {
    set_offline(false);
    state.reset();
    std::filesystem::remove_all(dir);
  }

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

  std::filesystem::path dir;
  types::ManualClock clock{end_ms + 86'400'000};
  std::shared_ptr<AppState> state;
};

template <typename T>
T reply(boost::asio::io_context& context, boost::asio::awaitable<T> body) {
  auto done = boost::asio::co_spawn(net::as_task_executor(context.get_executor()), std::move(body),
                                    boost::asio::use_future);
  context.restart();
  while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    context.run_one();
  }
  return done.get();
}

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
