/*
 * Reads the stored horizon and limits the end derived from it to minutes that have already closed.
 */
#include "bt/state/horizon.hpp"

#include <algorithm>

#include "bt/db/settings.hpp"
#include "types/time_units.hpp"

namespace kestrune::bt {

std::int64_t horizon_days(db::Connection& conn) {
  const auto stored = db::get_setting(conn, "horizon_days");
  if (!stored || !*stored || !(*stored)->is_int64()) {
    return default_horizon_days;
  }
  return std::clamp<std::int64_t>((*stored)->as_int64(), 1, 60);
}

std::int64_t horizon_end(db::Connection& conn, std::int64_t start_ms, const types::Clock& clock) {
  const auto now = clock.now_ms();
  // The double remainder rounds down before 1970 too: -1 gives -60000, where a single one would
  // give 0.
  const auto minute = now - (now % types::minute_ms + types::minute_ms) % types::minute_ms;
  return std::min(start_ms + horizon_days(conn) * types::day_ms, minute);
}

}  // namespace kestrune::bt
