/*
 * Creates the one state that the detector and the sweep share and spawns both on the hub. Each
 * task holds its own shared pointers to the market and the state; the hub is passed by reference
 * and must outlive them.
 */
#include "feeds/flush_tasks.hpp"

#include "feeds/feed_hub.hpp"
#include "feeds/feed_state.hpp"
#include "feeds/flush_detector.hpp"
#include "feeds/flush_sweep.hpp"
#include "log/log.hpp"

namespace kestrune::feeds {

void start_flush_tasks(FeedHub& hub, const std::shared_ptr<MarketFeed>& market,
                       const std::shared_ptr<FlushFeed>& flush) {
  hub.spawn(run_flush_detector(hub, market, flush));
  hub.spawn(run_flush_sweep(hub, market, flush));
}

std::shared_ptr<FlushFeed> start_flush_feed(FeedHub& hub, const std::shared_ptr<MarketFeed>& market) {
  auto flush = std::make_shared<FlushFeed>();
  start_flush_tasks(hub, market, flush);
  log::info(feeds_target, "overview flush: started");
  return flush;
}

}  // namespace kestrune::feeds
