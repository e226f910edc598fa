// The hub's history work against the venues' REST trade history: the backfill jobs, the gap heal of a new
// symbol and the periodic heal tick. Keeps no state of its own: what lasts between runs lives in the hub.
#pragma once

#include "hub/history_jobs.hpp"

namespace kestrune::hub {

class VenueHistory final : public HistoryJobs {
public:
  boost::asio::awaitable<void> run_backfill_job(std::shared_ptr<Hub> hub, streams::BackfillJob job) override;
  boost::asio::awaitable<void> heal_gaps(std::shared_ptr<Hub> hub, std::string symbol,
                                         std::int64_t window_ms) override;
  boost::asio::awaitable<void> periodic_heal(std::shared_ptr<Hub> hub) override;
};

}  // namespace kestrune::hub
