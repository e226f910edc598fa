// The snapshot recorder: while on, it takes the shared lock, samples the most traded small caps' live market
// state into snapshots, reports the cycle, prunes old snapshots and waits until the next cycle is due. Two
// instances sharing one database never record at once: one waits for the other's lock to go stale.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "bt/live/live_tickers.hpp"
#include "bt/recorder/cycle_records.hpp"
#include "bt/recorder/rec_cfg.hpp"
#include "bt/recorder/recorder_task.hpp"

namespace kestrune::bt {

// One cycle with the lock held: the coin list, the bulk tickers and every eligible coin's step; its report, or
// the coin list's or the tickers' error. `daily` lives as long as the task.
boost::asio::awaitable<CycleResult> run_recorder_cycle(const RecorderTask& task, const RecCfg& cfg, CycleStop stop,
                                                       DailyCache& daily);

// Returns only once the stop flag is set, after releasing the lock if it is still this owner's. "bt-recorder-
// cycle" goes out once a cycle with {"Ok": report} or {"Err": message}.
boost::asio::awaitable<void> recorder_loop(RecorderTask task);

}  // namespace kestrune::bt
