/*
 * Sweeps the configured Telegram channels one after another and publishes the posts on their
 * pages. Each channel gets one request per sweep and a status of its own under "tg:" and its bare
 * name. Pages show the same posts again on each sweep, and publishing drops those already seen.
 * Channel titles are kept between sweeps in the reader's own map, which read_channel fills and
 * reads.
 */
#include "news/telegram_reader.hpp"

#include <map>

#include <fmt/format.h>

#include "feeds/feed_hub.hpp"
#include "feeds/feed_state.hpp"
#include "log/log.hpp"
#include "net/endpoints.hpp"
#include "net/runtime/clock.hpp"
#include "news/news_coins.hpp"
#include "news/news_http.hpp"
#include "news/news_publish.hpp"
#include "news/news_state.hpp"
#include "news/telegram_page.hpp"

namespace kestrune::news {
namespace {

constexpr int too_many_requests = 429;

// Reads one channel's page and publishes its new posts; true when Telegram asked to slow down.
boost::asio::awaitable<bool> read_channel(feeds::FeedHub& hub, NewsState& news, net::HttpClient& client,
                                          const TgChannel& channel, const std::string& name, const CoinMap& coins,
                                          std::map<std::string, std::string>& titles) {
  const auto key = "tg:" + name;
  constexpr auto telegram = net::Endpoint::telegram_web;
  const auto answer = co_await news_http_get(client, telegram, fmt::format("{}/s/{}", net::endpoint_base(telegram), name));
  // A request that failed outright returns false, so the sweep goes on with only the normal pause.
  if (!answer) {
    news.set_status(key, false, answer.error());
    co_return false;
  }
  if (answer->status < 200 || answer->status > 299) {
    news.set_status(key, false, fmt::format("HTTP {}", answer->status));
    // Only 429 asks the caller for the long pause; a 404, say, shows as "HTTP 404" and the sweep
    // moves on.
    co_return answer->status == too_many_requests;
  }
  if (auto title = page_og_title(answer->body)) {
    titles.insert_or_assign(name, std::move(*title));
  }
  const auto posts = parse_tg_page(answer->body);
  // A page that loads but yields no posts counts as not ok, so a mistyped or private channel does
  // not look healthy.
  news.set_status(key, !posts.empty(), posts.empty() ? std::string(no_posts_note) : std::string());
  // A page without a title falls back on the one from an earlier sweep, and on the bare name if
  // there has been none.
  const auto titled = titles.find(name);
  const auto& src_name = titled != titles.end() ? titled->second : name;
  // Posts go out in page order, not reversed as in the polled lists. No hints are passed, so coins
  // come from the text alone.
  for (const auto& post : posts) {
    publish_news_item(hub, news, telegram_news_item(post, src_name, channel.role), coins, {});
  }
  co_return false;
}

}  // namespace

boost::asio::awaitable<void> telegram_reader(feeds::FeedHub& hub, std::shared_ptr<feeds::MarketFeed> market,
                                             std::shared_ptr<NewsState> news) {
  const auto client = news->http_client();
  if (!client) {
    log::error(feeds::feeds_target, "{}", client.error());
    co_return;
  }
  std::map<std::string, std::string> titles;  // bare channel name to its page's og:title
  for (;;) {
    const auto coins = build_coin_map(*market);
    // The sweep works on its own copy of the list, since settings may be replaced while it waits;
    // a change counts from the next sweep.
    const auto channels = news->cfg().telegram;
    for (const auto& channel : channels) {
      const auto name = clean_channel_name(channel.name);
      if (!name) {
        // An unusable name makes no request, so it skips the pause as well and gets no status.
        continue;
      }
      if (co_await read_channel(hub, *news, **client, channel, *name, coins, titles)) {
        // Comes on top of the pause between channels. The refused channel is not tried again until
        // the next sweep.
        co_await net::sleep(telegram_too_many_pause);
      }
      co_await net::sleep(telegram_channel_pause);
    }
    // This wait also keeps the loop from spinning when the list is empty or holds no usable name.
    co_await net::sleep(telegram_sweep_pause);
  }
}

}  // namespace kestrune::news
