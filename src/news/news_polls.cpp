/*
 * Polls two news services over HTTP and publishes what their answers hold. One coroutine serves
 * both: a PollSource row gives it the switch, the address and the function that turns a body into
 * SourceItems. Each round fetches, reads, builds a coin map from the market feed and publishes
 * item by item. Items listed again in a later round are dropped in publishing, so the loop keeps
 * no memory of its own.
 */
#include "news/news_polls.hpp"

#include <boost/json/parse.hpp>

#include "feeds/feed_hub.hpp"
#include "feeds/feed_state.hpp"
#include "log/log.hpp"
#include "net/runtime/clock.hpp"
#include "news/bwe_item.hpp"
#include "news/news_http.hpp"
#include "news/news_publish.hpp"
#include "news/news_state.hpp"
#include "news/tree_item.hpp"

namespace kestrune::news {

std::vector<SourceItem> read_tree_list(std::string_view body, std::int64_t now_ms) {
  std::vector<SourceItem> items;
  boost::system::error_code error;
  const auto value = boost::json::parse(body, error);
  if (error || !value.is_array()) {
    return items;
  }
  for (const auto& element : value.get_array()) {
    // An element that does not read is skipped, and the rest of the list still counts.
    if (auto item = parse_tree_news_item(element, now_ms)) {
      items.push_back(std::move(*item));
    }
  }
  return items;
}

// The clock argument is unused but has to stay, since PollSource::read fixes the signature.
std::vector<SourceItem> read_bwe_rss(std::string_view body, std::int64_t /*now_ms*/) {
  std::vector<SourceItem> items;
  for (auto& entry : parse_rss_items(body)) {
    items.push_back({rss_news_item(std::move(entry)), {}});
  }
  return items;
}

const PollSource tree_list{
    .first_wait = std::chrono::seconds(5),
    .enabled = [](const NewsCfg& cfg) { return cfg.tree; },
    .endpoint = net::Endpoint::tree_news_rest,
    .path = "/api/news?limit=40",
    .read = read_tree_list,
};

const PollSource bwe_rss{
    .first_wait = std::chrono::seconds(3),
    .enabled = [](const NewsCfg& cfg) { return cfg.bwe; },
    .endpoint = net::Endpoint::bwe_news_rss,
    .path = "/",
    .read = read_bwe_rss,
};

// The source is held by reference for as long as the task runs, so it must have static storage, as
// the two rows above do.
boost::asio::awaitable<void> news_poll_task(feeds::FeedHub& hub, std::shared_ptr<feeds::MarketFeed> market,
                                            std::shared_ptr<NewsState> news, const PollSource& source) {
  const auto client = news->http_client();
  if (!client) {
    log::error(feeds::feeds_target, "{}", client.error());
    co_return;
  }
  const auto url = std::string(net::endpoint_base(source.endpoint)) + std::string(source.path);
  co_await net::sleep(source.first_wait);
  for (;;) {
    if (source.enabled(news->cfg())) {
      // The answer's status is not looked at: an error page reads as no items.
      const auto answer = co_await news_http_get(**client, source.endpoint, url);
      if (answer) {
        auto items = source.read(answer->body, hub.clock().now_ms());
        const auto coins = build_coin_map(*market);
        // A document listing C, B, A goes out as A, B, C. If an identifier stands twice in it, the
        // entry nearer the end wins.
        for (auto item = items.rbegin(); item != items.rend(); ++item) {
          publish_news_item(hub, *news, std::move(item->item), coins, item->coin_hints);
        }
      }
    }
    // The wait starts after the answer is handled, so a request that takes 20 s puts the next one
    // about 80 s after it. A failed request waits just as long, with no quicker retry.
    co_await net::sleep(poll_period);
  }
}

}  // namespace kestrune::news
