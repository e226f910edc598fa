// What the hub's tasks run against the venues' trade history: the REST backfill of one job, the gap heal of
// a newly added symbol and one periodic heal tick. The history side of the hub implements it; a hub built
// without one admits backfill jobs and lets them go unrun, and heals nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "streams/backfill_job.hpp"

namespace kestrune::hub {

class Hub;

class HistoryJobs {
public:
  virtual ~HistoryJobs() = default;

  // Each runs in the lane its task set (backfill or heal) and reports its outcome itself (log, stream table).
  virtual boost::asio::awaitable<void> run_backfill_job(std::shared_ptr<Hub> hub, streams::BackfillJob job) = 0;
  virtual boost::asio::awaitable<void> heal_gaps(std::shared_ptr<Hub> hub, std::string symbol,
                                                 std::int64_t window_ms) = 0;
  virtual boost::asio::awaitable<void> periodic_heal(std::shared_ptr<Hub> hub) = 0;
};

}  // namespace kestrune::hub
