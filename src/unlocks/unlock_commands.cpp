/*
 * Serves the unlock calendar's commands by getting the two live feeds from the hub and passing
 * their state to the view functions. Each view gets a fresh copy of the futures prices and the
 * current time, while the manual list commands need only the unlock state. The unlocks cell must
 * have been given its start by install_unlock_feed before the first call.
 */
#include "unlocks/unlock_commands.hpp"

#include "feeds/feed_hub.hpp"
#include "feeds/feed_state.hpp"
#include "unlocks/coin_view.hpp"
#include "unlocks/market_view.hpp"
#include "unlocks/unlock_feed.hpp"
#include "unlocks/unlock_views.hpp"

namespace kestrune::unlocks {
namespace {

// Owning pointers, so both feeds outlive a suspension of the coroutines that keep this as a local.
struct Started {
  std::shared_ptr<feeds::MarketFeed> market;
  std::shared_ptr<Unlocks> unlocks;
};

Started start(feeds::FeedHub& hub) {
  auto market = hub.feeds().live(hub);
  // The cell hands back an untyped pointer; the cast holds because the start set in
  // install_unlock_feed returns an Unlocks.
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

boost::json::value feeds_unlocks_manual_get(feeds::FeedHub& hub) { return start(hub).unlocks->manual_json(); }

std::expected<boost::json::value, std::string> feeds_unlocks_manual_set(feeds::FeedHub& hub,
                                                                        const boost::json::value& list) {
  return start(hub).unlocks->set_manual(hub, list);
}

boost::asio::awaitable<std::expected<boost::json::object, std::string>> feeds_unlock_coin(feeds::FeedHub& hub,
                                                                                         std::string slug) {
  // An asio awaitable runs only once awaited, so the feeds are started then and not at the call;
  // slug is taken by value to last until that time.
  const auto started = start(hub);
  co_return co_await coin_unlock_view(*hub.limiter(), *started.unlocks, futures_prices_snapshot(*started.market),
                                      hub.clock().now_ms(), std::move(slug));
}

boost::asio::awaitable<std::expected<boost::json::object, std::string>> feeds_unlock_market(feeds::FeedHub& hub,
                                                                                           std::string slug) {
  const auto started = start(hub);
  co_return co_await unlock_market_view(*hub.limiter(), *started.unlocks, futures_prices_snapshot(*started.market),
                                        hub.clock().now_ms(), std::move(slug));
}

}  // namespace kestrune::unlocks
