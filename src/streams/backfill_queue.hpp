// Which backfill jobs run now, which wait and which are dropped: one running job per source and symbol, one
// exclusive job per venue, and no job that a running or waiting job of its key already covers. Owned by the
// hub's backfill task alone, so it takes no lock.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "streams/backfill_job.hpp"

namespace kestrune::streams {

struct BackfillKey {
  bool spot = false;
  types::VenueId venue{};
  std::string symbol;

  auto operator<=>(const BackfillKey&) const = default;
};

BackfillKey key_of(const BackfillJob& job);

// Same start, and `covering` reaches the present (to_id 0) or at least as far as `job`'s non-zero to_id.
bool covers(const BackfillJob& covering, const BackfillJob& job);

class BackfillQueue {
public:
  bool can_start(const BackfillJob& job) const;
  // The job when it starts now (the caller runs it); none when it waits or was dropped as covered.
  std::optional<BackfillJob> submit(BackfillJob job);
  // Ends the running job of the key (a key not running changes nothing there) and answers the waiting jobs
  // that can start now, oldest first. Called once for every job that submit or finish started.
  std::vector<BackfillJob> finish(bool spot, types::VenueId venue, const std::string& symbol);

  std::size_t running() const { return in_flight_.size(); }
  std::size_t waiting() const { return pending_.size(); }

private:
  void start(const BackfillJob& job);

  std::deque<BackfillJob> pending_;
  std::map<BackfillKey, BackfillJob> in_flight_;
  std::set<types::VenueId> busy_venues_;
};

}  // namespace kestrune::streams
