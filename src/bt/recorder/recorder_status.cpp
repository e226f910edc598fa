/*
 * Pieces the recorder's status together from three stored things: the configuration, the lock row
 * and the last cycle's outcome, each of which may be missing without spoiling the others.
 */
#include "bt/recorder/recorder_status.hpp"

#include "bt/db/recorder_lock.hpp"
#include "bt/db/settings.hpp"
#include "bt/recorder/rec_cfg.hpp"
#include "types/checked_math.hpp"
#include "types/clock.hpp"

namespace kestrune::bt {

RecorderStatus recorder_status(db::Connection& conn, const types::Clock& wall) {
  RecorderStatus status;
  const auto threshold = lock_threshold_ms(stored_rec_cfg(conn).value_or(RecCfg{}).interval_min);
  if (const auto lock = db::stored_recorder_lock(conn)) {
    // A heartbeat exactly as old as the threshold already counts as stale. The owner is filled in
    // even then.
    status.running = types::sat_sub(wall.now_ms(), lock->heartbeat_ms) < threshold;
    status.owner = lock->owner;
  }
  const auto last = db::get_setting(conn, recorder_last_setting);
  // Null for a failed read, an absent setting or JSON that is not an object. The pointer borrows
  // from last, which must outlive it.
  const auto* object = last && *last ? (*last)->if_object() : nullptr;
  if (object == nullptr) {
    return status;
  }
  if (const auto* cycle = object->if_contains("cycle")) {
    if (auto report = cycle_report_from_value(*cycle)) {
      status.last_cycle = *report;
    }
  }
  if (const auto* error = object->if_contains("error"); error != nullptr && error->is_string()) {
    status.last_error = std::string(error->get_string());
  }
  return status;
}

}  // namespace kestrune::bt
