/*
 * Starts each feed at most once per successful start and hands out the shared state afterwards.
 * The market feed has its own mutex and pointer; the others sit in cells indexed by their FeedCell
 * value, each with its own mutex, so starting one does not hold up another.
 */
#include "feeds/feed_state.hpp"

#include <boost/json/object.hpp>

#include "feeds/feed_hub.hpp"
#include "feeds/flush_tasks.hpp"
#include "feeds/market_tasks.hpp"
#include "log/log.hpp"
#include "store/store.hpp"

namespace kestrune::feeds {
namespace {

LiveRules stored_rules(store::Store& store) {
  const auto text = store.kv_get(std::string(live_rules_key));
  if (!text) {
    return {};
  }
  return LiveRules::from_text(*text).value_or(LiveRules{});
}

}  // namespace

FeedState::FeedState() {
  set_start(FeedCell::flush, [](FeedHub& hub, const std::shared_ptr<MarketFeed>& market) -> std::shared_ptr<void> {
    return start_flush_feed(hub, market);
  });
}

std::shared_ptr<MarketFeed> FeedState::live(FeedHub& hub) {
  // Held through the whole start, so concurrent first callers wait for the same feed; the start
  // must not call live again on this thread.
  std::lock_guard lock(live_mutex_);
  if (!live_) {
    auto feed = std::make_shared<MarketFeed>(stored_rules(hub.market_store()));
    start_market_tasks(hub, feed);
    log::info(feeds_target, "overview feed: started");
    // Set last: a start that throws leaves live_ empty and the next call tries again.
    live_ = std::move(feed);
  }
  return live_;
}

std::shared_ptr<FlushFeed> FeedState::flush(FeedHub& hub, const std::shared_ptr<MarketFeed>& market) {
  return std::static_pointer_cast<FlushFeed>(cell(hub, FeedCell::flush, market));
}

void FeedState::set_start(FeedCell which, CellStart start) {
  auto& cell = cells_[static_cast<std::size_t>(which)];
  std::lock_guard lock(cell.mutex);
  cell.start = std::move(start);
}

std::shared_ptr<void> FeedState::cell(FeedHub& hub, FeedCell which, const std::shared_ptr<MarketFeed>& market) {
  auto& cell = cells_[static_cast<std::size_t>(which)];
  std::lock_guard lock(cell.mutex);
  // A start that answers null leaves the cell empty, so the next use runs it again.
  if (!cell.state && cell.start) {
    cell.state = cell.start(hub, market);
  }
  return cell.state;
}

void publish_feed_event(const FeedHub& hub, std::string_view kind, boost::json::value ev) {
  hub.emit("feed", boost::json::object{{"kind", kind}, {"ev", std::move(ev)}});
}

}  // namespace kestrune::feeds
