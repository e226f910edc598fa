/*
 * Starts the feed's background loops on the hub; each coroutine holds its own shared pointer,
 * which keeps the feed alive.
 */
#include "feeds/market_tasks.hpp"

#include "feeds/feed_hub.hpp"
#include "feeds/live_alerts.hpp"
#include "feeds/oi_sweep.hpp"

namespace kestrune::feeds {

void start_market_tasks(FeedHub& hub, const std::shared_ptr<MarketFeed>& feed) {
  hub.spawn(run_market_stream(hub, feed));
  hub.spawn(refresh_symbol_sets(hub, feed));
  hub.spawn(run_live_alerts(hub, feed));
  hub.spawn(run_oi_sweep(hub, feed));
}

}  // namespace kestrune::feeds
