// The REST backfill of one job: the trades a stream missed for one source and symbol, fetched from the
// venue's trade history with retries and handed to the hub as trades from history, with the stream-status
// line backfilling while it runs and live or stale after. Holes older than 47 hours are seeded with the last
// 30 minutes instead.
#pragma once

#include <cstdint>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "streams/backfill_job.hpp"

namespace kestrune::hub {

class Hub;

// Runs in its task's lane (backfill); its outcome shows in the log and the stream table only.
boost::asio::awaitable<void> run_backfill_job(std::shared_ptr<Hub> hub, streams::BackfillJob job);

}  // namespace kestrune::hub
