// The start of the flush feed: a new detector state, the detector and its history sweep, and the start line.
#pragma once

#include <memory>

#include "feeds/flush_state.hpp"
#include "feeds/market_feed.hpp"

namespace kestrune::feeds {

class FeedHub;

void start_flush_tasks(FeedHub& hub, const std::shared_ptr<MarketFeed>& market, const std::shared_ptr<FlushFeed>& flush);

// The flush cell's start: builds the state, starts both tasks, logs "overview flush: started".
std::shared_ptr<FlushFeed> start_flush_feed(FeedHub& hub, const std::shared_ptr<MarketFeed>& market);

}  // namespace kestrune::feeds
