/*
 * Forwards each history job to the free function of the same name and waits for it to end.
 */
#include "hub/venue_history.hpp"

#include "hub/backfill_run.hpp"
#include "hub/gap_heal.hpp"
#include "hub/periodic_heal.hpp"

namespace kestrune::hub {

namespace asio = boost::asio;

asio::awaitable<void> VenueHistory::run_backfill_job(std::shared_ptr<Hub> hub, streams::BackfillJob job) {
  // Without the qualifier the name would find this member itself. The parameter called hub does
  // not get in the way, as only namespaces and types are looked up before the colons.
  co_await hub::run_backfill_job(std::move(hub), std::move(job));
}

asio::awaitable<void> VenueHistory::heal_gaps(std::shared_ptr<Hub> hub, std::string symbol, std::int64_t window_ms) {
  co_await hub::heal_gaps(std::move(hub), std::move(symbol), window_ms);
}

asio::awaitable<void> VenueHistory::periodic_heal(std::shared_ptr<Hub> hub) {
  co_await hub::periodic_heal(std::move(hub));
}

}  // namespace kestrune::hub
