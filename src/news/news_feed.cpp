/*
 * Starts the news tasks and hands out the state they share. The start registered with the feed
 * registry reads the settings from the store, builds one NewsState and gives each spawned task a
 * shared pointer to it. A caller asking for the feed gets that same state, so settings it changes
 * there reach the running tasks.
 */
#include "news/news_feed.hpp"

#include "feeds/feed_hub.hpp"
#include "feeds/feed_state.hpp"
#include "log/log.hpp"
#include "news/news_polls.hpp"
#include "news/news_publish.hpp"
#include "news/news_state.hpp"
#include "news/news_stream.hpp"
#include "news/telegram_reader.hpp"
#include "store/store.hpp"

namespace kestrune::news {
namespace {

NewsCfg stored_cfg(store::Store& store) {
  const auto text = store.kv_get(std::string(news_cfg_key));
  if (!text) {
    return {};
  }
  return NewsCfg::read_json(*text).value_or(NewsCfg{});
}

}  // namespace

void start_news_feed(feeds::FeedHub& hub, const std::shared_ptr<feeds::MarketFeed>& market,
                     const std::shared_ptr<NewsState>& news) {
  // Has to run before the spawns: the tasks publish whatever is not marked seen, so an unseeded
  // start would send stored items out again.
  seed_seen_ids(hub, *news);
  hub.spawn(telegram_reader(hub, market, news));
  hub.spawn(news_stream_task(hub, market, news, bwe_stream));
  hub.spawn(news_poll_task(hub, market, news, bwe_rss));
  hub.spawn(news_stream_task(hub, market, news, tree_stream));
  hub.spawn(news_poll_task(hub, market, news, tree_list));
}

void install_news_feed(feeds::FeedState& feeds) {
  feeds.set_start(feeds::FeedCell::news,
                  [](feeds::FeedHub& hub, const std::shared_ptr<feeds::MarketFeed>& market) -> std::shared_ptr<void> {
                    auto news = std::make_shared<NewsState>(stored_cfg(hub.market_store()));
                    start_news_feed(hub, market, news);
                    log::info(feeds::feeds_target, "overview news: started");
                    return news;
                  });
}

std::shared_ptr<NewsState> news_feed(feeds::FeedHub& hub) {
  // The start returns its state as shared_ptr<void>; the cast fits because the start registered
  // for this cell builds a NewsState.
  return std::static_pointer_cast<NewsState>(hub.feeds().cell(hub, feeds::FeedCell::news, hub.feeds().live(hub)));
}

}  // namespace kestrune::news
