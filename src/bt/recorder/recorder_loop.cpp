/*
 * Runs the recorder as one endless coroutine. Each turn checks the stop flag, reads the stored
 * configuration, tries for the shared lock, runs one cycle and sleeps until the next is due.
 * During a cycle a cache warm-up and a heartbeat run beside the coin steps, and all of them watch
 * one CycleStop. The database steps written here contain no await, so the connection is never kept
 * locked across a suspension.
 */
#include "bt/recorder/recorder_loop.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "bt/db/recorder_lock.hpp"
#include "bt/db/settings.hpp"
#include "bt/db/snapshots.hpp"
#include "bt/recorder/coin_choice.hpp"
#include "bt/recorder/record_coin.hpp"
#include "bt/universe/small_caps.hpp"
#include "net/runtime/clock.hpp"
#include "net/runtime/join_all.hpp"
#include "net/runtime/task.hpp"
#include "platform/process_id.hpp"
#include "types/checked_math.hpp"

namespace kestrune::bt {
namespace {

constexpr std::int64_t day_ms = 86'400'000;
constexpr std::int64_t lock_retry_s = 30;
constexpr std::int64_t after_error_s = 30;

// Whole seconds, leaving at the first second that finds the stop flag set.
boost::asio::awaitable<void> wait_seconds(std::int64_t seconds, const std::atomic<bool>& stop) {
  // One long sleep would hold back a stop, and with it the release of the lock, for the whole
  // interval.
  for (std::int64_t second = 0; second < seconds && !stop.load(); ++second) {
    co_await net::sleep(std::chrono::seconds(1));
  }
}

void record_outcome(const RecorderTask& task, const CycleResult& result) {
  // Both results are dropped, so a failed write does not end the loop.
  task.db->step([&](db::Connection& conn) {
    (void)db::set_setting(conn, recorder_last_setting, recorder_last_value(result));
    (void)db::heartbeat_recorder_lock(conn, task.owner, *task.clock);
  });
}

void prune(const RecorderTask& task, const RecCfg& cfg) {
  if (cfg.retention_days == 0) {
    return;
  }
  // 30 days put the cutoff 2,592,000,000 ms before now. Saturating arithmetic keeps a huge day
  // count from wrapping round to a cutoff in the future.
  const auto cutoff =
      types::sat_sub(task.clock->now_ms(), types::sat_mul(static_cast<std::int64_t>(cfg.retention_days), day_ms));
  task.db->step([&](db::Connection& conn) { (void)db::prune_snapshots(conn, cutoff); });
}

}  // namespace

std::string recorder_owner() {
  return fmt::format("app-{}", platform::process_id());
}

boost::asio::awaitable<CycleResult> run_recorder_cycle(const RecorderTask& task, const RecCfg& cfg, CycleStop stop,
                                                       DailyCache& daily) {
  const auto started_ms = task.clock->now_ms();
  const auto coins = co_await load_shitcoins(task.binance, task.bitunix, *task.db, *task.clock);
  if (!coins) {
    co_return coins.error();
  }
  auto tickers = co_await fetch_live_tickers(task.binance);
  if (!tickers) {
    co_return tickers.error();
  }
  // Has to run before the tickers are moved into the cycle below.
  const auto eligible = select_recorder_coins(*coins, tickers->futures, cfg.min_volume, cfg.max_coins);
  // A concurrency of 0 is raised to 1, since a semaphore without permits lets nothing through.
  CycleCoins cycle{.permits = net::Semaphore(std::max<std::uint64_t>(cfg.concurrency, 1)),
                   .stop = std::move(stop),
                   .tickers = std::make_shared<const LiveTickers>(std::move(*tickers)),
                   .daily = &daily,
                   .total = eligible.size()};
  std::vector<boost::asio::awaitable<CoinOutcome>> steps;
  steps.reserve(eligible.size());
  // The steps share this one cycle object and its atomic counters, so it must stay in this frame
  // until join_all has finished.
  for (const auto& coin : eligible) {
    steps.push_back(record_coin(task, cycle, coin.symbol));
  }
  (void)co_await net::join_all(std::move(steps));  // each step counts itself; an abnormal end counts nothing
  co_return CycleReport{.started_ms = started_ms,
                        .finished_ms = task.clock->now_ms(),
                        .eligible = eligible.size(),
                        .written = cycle.written.load(),
                        .failed = cycle.failed.load()};
}

boost::asio::awaitable<void> recorder_loop(RecorderTask task) {
  const auto executor = co_await boost::asio::this_coro::executor;
  DailyCache daily;
  for (;;) {
    // The flag is tested here and in the waits, so a stop during a cycle still records, prunes and
    // reports before the lock is released.
    if (task.stop->load()) {
      task.db->step([&](db::Connection& conn) { db::release_recorder_lock(conn, task.owner); });
      co_return;
    }
    const auto cfg =
        task.db->step([&](db::Connection& conn) { return stored_rec_cfg(conn); }).value_or(RecCfg{});
    // The threshold follows the interval because no heartbeat loop runs while this task waits
    // between cycles.
    const bool held = task.db->step([&](db::Connection& conn) {
      return db::try_acquire_recorder_lock(conn, task.owner, lock_threshold_ms(cfg.interval_min), *task.clock);
    });
    if (!held) {
      co_await wait_seconds(lock_retry_s, *task.stop);
      continue;
    }
    const auto started = net::now(executor);
    // A new object each turn gives a new lost flag, so a lock lost in one cycle does not stop the
    // next.
    const CycleStop stop{.stop = task.stop};
    const auto warm_up = net::spawn(executor, warm_coingecko_cache(task, stop, cfg.min_volume, cfg.max_coins));
    const auto heartbeat = net::spawn(executor, recorder_heartbeat_loop(task, stop));
    const auto result = co_await run_recorder_cycle(task, cfg, stop, daily);
    // Without the aborts the side tasks could run on into the wait or beside those of the next
    // cycle.
    heartbeat.abort();
    warm_up.abort();
    record_outcome(task, result);
    prune(task, cfg);
    task.events("bt-recorder-cycle", cycle_result_to_value(result));

    const auto elapsed_s = std::chrono::duration_cast<std::chrono::seconds>(net::now(executor) - started).count();
    const auto interval_s = static_cast<std::int64_t>(cfg.interval_min) * 60;
    // With a 5 minute interval and a 40 s cycle the wait is 300 - 40 = 260 s. An overrun gives 0,
    // raised to 1 s after a report and to 30 s after an error.
    const auto floor_s = std::holds_alternative<CycleReport>(result) ? 1 : after_error_s;
    co_await wait_seconds(std::max(std::max<std::int64_t>(interval_s - elapsed_s, 0), floor_s), *task.stop);
  }
}

}  // namespace kestrune::bt
