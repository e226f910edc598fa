/*
 * Starts the snapshot recorder on a database connection of its own, with the stop flag in the
 * shared state marking that one was started.
 */
#include "bt/state/recorder_start.hpp"

#include "bt/recorder/recorder_loop.hpp"
#include "bt/recorder/rec_cfg.hpp"
#include "net/runtime/task.hpp"

namespace kestrune::bt {

void start_recorder(const boost::asio::any_io_executor& executor, const std::shared_ptr<AppState>& state) {
  // Held to the end, so two callers cannot both find the flag empty and spawn two loops.
  std::lock_guard lock(state->recorder_stop_mutex);
  if (state->recorder_stop) {
    return;
  }
  auto conn = db::open(state->db_path);
  if (!conn) {
    return;
  }
  // Set only after the open succeeded: a failed open leaves the flag empty, so a later call can
  // try again.
  state->recorder_stop = std::make_shared<std::atomic<bool>>(false);
  RecorderTask task{.owner = recorder_owner(),
                    .stop = state->recorder_stop,
                    .db = std::make_shared<db::LockedConnection>(std::move(*conn)),
                    .binance = state->binance_candles,
                    .bitunix = state->bitunix,
                    .coingecko = state->coingecko,
                    .events = state->events,
                    .clock = state->clock};
  net::spawn(executor, recorder_loop(std::move(task)));
}

void recorder_startup_check(const boost::asio::any_io_executor& executor, const std::shared_ptr<AppState>& state) {
  const auto cfg = state->db->step([](db::Connection& conn) { return stored_rec_cfg(conn); });
  if (cfg && cfg->enabled) {
    start_recorder(executor, state);
  }
}

}  // namespace kestrune::bt
