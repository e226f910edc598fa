/*
 * Decides for each backfill job whether it runs now, waits or is dropped. A job that submit cannot
 * start waits in pending_, and finish is the step that lets waiting jobs go: it frees the key and,
 * after an exclusive job, the venue, then rescans the queue. A started job whose end is never
 * reported therefore blocks its key for good.
 */
#include "streams/backfill_queue.hpp"

#include <algorithm>

namespace kestrune::streams {

BackfillKey key_of(const BackfillJob& job) { return BackfillKey{job.spot, job.venue, job.symbol}; }

// With equal starts, a to_id of 500 covers 450 but not 600; a job running to the present is
// covered only by another such job.
bool covers(const BackfillJob& covering, const BackfillJob& job) {
  if (covering.from_id != job.from_id || covering.from_ts != job.from_ts) {
    return false;
  }
  return covering.to_id == 0 || (job.to_id != 0 && covering.to_id >= job.to_id);
}

bool BackfillQueue::can_start(const BackfillJob& job) const {
  if (in_flight_.contains(key_of(job))) {
    return false;
  }
  return !job.exclusive || !busy_venues_.contains(job.venue);
}

void BackfillQueue::start(const BackfillJob& job) {
  in_flight_.insert_or_assign(key_of(job), job);
  if (job.exclusive) {
    busy_venues_.insert(job.venue);
  }
}

std::optional<BackfillJob> BackfillQueue::submit(BackfillJob job) {
  if (can_start(job)) {
    start(job);
    return job;
  }
  const auto key = key_of(job);
  if (const auto running = in_flight_.find(key); running != in_flight_.end() && covers(running->second, job)) {
    return std::nullopt;
  }
  const bool waiting_covers = std::ranges::any_of(
      pending_, [&](const BackfillJob& waiting) { return key_of(waiting) == key && covers(waiting, job); });
  if (!waiting_covers) {
    pending_.push_back(std::move(job));
  }
  return std::nullopt;
}

std::vector<BackfillJob> BackfillQueue::finish(bool spot, types::VenueId venue, const std::string& symbol) {
  const BackfillKey key{spot, venue, symbol};
  if (auto ended = in_flight_.find(key); ended != in_flight_.end()) {
    const BackfillJob finished = std::move(ended->second);
    in_flight_.erase(ended);
    if (finished.exclusive) {
      busy_venues_.erase(finished.venue);
    }
    // An exclusive job can wait for its venue while a wider plain job of its key starts and ends;
    // its range is then already done.
    std::erase_if(pending_, [&](const BackfillJob& waiting) { return key_of(waiting) == key && covers(finished, waiting); });
  }
  std::vector<BackfillJob> started;
  for (auto waiting = pending_.begin(); waiting != pending_.end();) {
    if (can_start(*waiting)) {
      // Marked as started inside the scan, so a second waiting job of the same key fails can_start
      // and keeps waiting.
      start(*waiting);
      started.push_back(std::move(*waiting));
      waiting = pending_.erase(waiting);
    } else {
      ++waiting;
    }
  }
  return started;
}

}  // namespace kestrune::streams
