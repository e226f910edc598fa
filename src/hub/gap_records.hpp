// The gaps a start leaves for the backfill, kept in the key-value table from before the catch-up gate holds
// their jobs until a backfill ends them, so a run that ends before its catch-up leaves them to the next one.
// One row per source and gap start, "gap:{symbol}:{source}:{from_ts}", holding the job's bounds. A window the
// store lost (a full disk) is kept the same way, marked to be refilled.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/lost_windows.hpp"
#include "streams/backfill_job.hpp"

namespace kestrune::store {
class Store;
}

namespace kestrune::hub {

class Hub;

std::string gap_key(const streams::BackfillJob& job);

// Records the gap (a row for the same start takes the later end), then queues the job through the gate. A
// record that fails is logged and the job still queued: this run can still fill it.
void queue_recorded_gap(Hub& hub, const streams::BackfillJob& job);

// A window of trades the store lost, recorded and queued as a refill of that source from its first lost trade.
void queue_lost_window(Hub& hub, const store::LostWindow& window);

// The symbol's recorded gaps as resume jobs, oldest first. Rows that end before `cutoff` (outside the
// retention) and rows that do not read are deleted, the latter with a warning.
std::vector<streams::BackfillJob> recorded_gaps(store::Store& store, const std::string& symbol, std::int64_t cutoff);

// A backfill ended the gap, covered or found past what the venue's history gives: it is not tried again.
void drop_gap(store::Store& store, const streams::BackfillJob& job);

}  // namespace kestrune::hub
