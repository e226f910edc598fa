/*
 * Reads and changes the recorder's configuration, and starts or stops the recorder to match. A
 * change is stored first, then applied, and the reply is read back from the database.
 */
#include "bt/commands/recorder_commands.hpp"

#include "bt/db/settings.hpp"
#include "bt/recorder/recorder_status.hpp"
#include "bt/state/recorder_start.hpp"

namespace kestrune::bt {

std::expected<RecorderInfo, std::string> bt_recorder_get(AppState& state) {
  return state.db->step([&](db::Connection& conn) -> std::expected<RecorderInfo, std::string> {
    auto stats = db::snapshot_stats(conn);
    if (!stats) {
      return std::unexpected(std::move(stats.error()));
    }
    return RecorderInfo{.cfg = stored_rec_cfg(conn).value_or(RecCfg{}),
                        .status = recorder_status(conn, *state.clock),
                        .stats = *stats};
  });
}

std::expected<RecorderInfo, std::string> bt_recorder_set(const boost::asio::any_io_executor& executor,
                                                         const std::shared_ptr<AppState>& state, RecCfg cfg) {
  // Done before storing, so the stored row and the enabled test below use the same normalised
  // values.
  cfg = normalize_rec_cfg(cfg);
  auto stored = state->db->step(
      [&](db::Connection& conn) { return db::set_setting(conn, recorder_setting, rec_cfg_to_value(cfg)); });
  if (!stored) {
    return std::unexpected(std::move(stored.error()));
  }
  if (cfg.enabled) {
    start_recorder(executor, state);
  } else {
    std::shared_ptr<std::atomic<bool>> stop;
    {
      std::lock_guard lock(state->recorder_stop_mutex);
      // Taking the flag out under the lock leaves null behind, so a second stop finds nothing to
      // do. Setting it is only a request: nothing here waits for the recorder to end.
      stop = std::exchange(state->recorder_stop, nullptr);
    }
    if (stop) {
      stop->store(true);
    }
  }
  return bt_recorder_get(*state);
}

}  // namespace kestrune::bt
