#include "unlocks/unlock_commands.hpp"

#include "feeds/feed_hub.hpp"
#include "feeds/feed_state.hpp"
#include "unlocks/unlock_feed.hpp"
#include "unlocks/unlock_views.hpp"

namespace kestrune::unlocks {
namespace {

struct Started {
  std::shared_ptr<feeds::MarketFeed> market;
  std::shared_ptr<Unlocks> unlocks;
};

Started start(feeds::FeedHub& hub) {
  auto market = hub.feeds().live(hub);
  auto unlocks = std::static_pointer_cast<Unlocks>(hub.feeds().cell(hub, feeds::FeedCell::unlocks, market));
  return {std::move(market), std::move(unlocks)};
}

}  // namespace

boost::json::object feeds_unlocks(feeds::FeedHub& hub) {
  const auto started = start(hub);
  return list_view(*started.unlocks, futures_prices_snapshot(*started.market), hub.clock().now_ms());
}

boost::json::array feeds_unlock_coins(feeds::FeedHub& hub) {
  const auto started = start(hub);
  return coins_view(*started.unlocks, futures_prices_snapshot(*started.market), hub.clock().now_ms());
}

}  // namespace kestrune::unlocks
