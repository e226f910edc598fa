/*
 * Answers for the news sources with canned items that carry the current time. is_news_stream()
 * decides which connections run_news_stream() may take, since the latter treats every host but the
 * Tree's as BWEnews. news_rest() picks a builder by host and path and returns nothing for other
 * requests, leaving them to its caller. No state is kept between calls, so a repeated request
 * brings the same item with a newer time.
 */
#include "news_fake.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <chrono>
#include <cstdint>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "depth_session.hpp"
#include "types/clock.hpp"

namespace kestrune::e2e {
namespace {

constexpr std::string_view tree_host = "news.treeofalpha.com";
constexpr std::string_view bwe_stream_host = "bwenews-api.bwe-ws.com";
constexpr std::string_view bwe_rss_host = "rss-public.bwe-ws.com";
constexpr std::string_view telegram_host = "t.me";

// Drops the milliseconds, because formatting a finer time point with %S or %T would print a
// fraction of a second.
std::chrono::sys_seconds seconds_of(std::int64_t ms) {
  return std::chrono::sys_seconds(std::chrono::seconds(ms / 1000));
}

// Each item names BTC, so the card's "Binance futures coins only" filter keeps it.
std::string tree_item(std::int64_t now_ms) {
  return fmt::format(R"({{"_id":"fake-tree-1","title":"Tree wire: BTC treasury buys 1000 BTC","source":"Wire",)"
                     R"("url":"https://example.com/tree/1","time":{},"symbols":["BTCUSDT"]}})",
                     now_ms);
}

// Takes milliseconds but writes "timestamp" in whole seconds, unlike the Tree item's "time". Title
// and url are those of the feed's item, so both describe one story.
std::string bwe_item(std::int64_t now_ms) {
  return fmt::format(R"({{"news_title":"BWEnews wire: BTC spot ETF inflows","url":"https://example.com/bwe/1",)"
                     R"("timestamp":{},"coins_included":["BTC"],"source_name":"BWEnews"}})",
                     now_ms / 1000);
}

// The literal GMT is right because sys_seconds counts in UTC.
std::string rss_feed(std::int64_t now_ms) {
  const auto when = fmt::format("{:%a, %d %b %Y %H:%M:%S} GMT", seconds_of(now_ms));
  return fmt::format("<rss><channel><title>BWEnews</title><link>https://example.com/bwe</link><item>"
                     "<title>BWEnews wire: BTC spot ETF inflows</title><link>https://example.com/bwe/1</link>"
                     "<pubDate>{}</pubDate></item></channel></rss>",
                     when);
}

// `channel` only fills data-post, as "channel/1". The page title and the post are the same for
// every channel.
std::string telegram_page(std::string_view channel, std::int64_t now_ms) {
  const auto when = fmt::format("{:%FT%TZ}", seconds_of(now_ms));
  return fmt::format(R"(<html><meta property="og:title" content="Binance Announcements"><div class="tgme_widget_message" )"
                     R"(data-post="{0}/1"><div class="tgme_widget_message_text js">Telegram post: BTC futures )"
                     R"(funding update</div><a><time datetime="{1}">now</time></a></div></html>)",
                     channel, when);
}

net::ServerResponse answer(std::string_view type, std::string body) {
  return {200, {{"content-type", std::string(type)}}, std::move(body)};
}

}  // namespace

bool is_news_stream(std::string_view host, std::string_view path) {
  return (host == tree_host || host == bwe_stream_host) && path == "/ws";
}

// Owns the connection, so returning ends it. `host` is only a view, and the coroutine does not
// start until it is awaited, so the text behind it must live until then.
boost::asio::awaitable<void> run_news_stream(net::WsConnection connection, std::string_view host) {
  const auto now = types::now_ms();
  auto frame = net::WsFrame::text(host == tree_host ? tree_item(now) : bwe_item(now));
  // After the single item the coroutine keeps reading until the close, which holds the stream
  // open. If the send fails there is nothing to wait for and it ends at once.
  if (co_await connection.send(std::move(frame))) {
    co_await read_until_closed(connection);
  }
}

std::optional<net::ServerResponse> news_rest(const net::ServerRequest& request, std::string_view host) {
  const auto now_ms = types::now_ms();
  if (host == tree_host && request.path == "/api/news") {
    return answer("application/json", "[" + tree_item(now_ms) + "]");
  }
  // The feed's host answers on every path, while the Tree's and Telegram's also check theirs.
  if (host == bwe_rss_host) {
    return answer("application/rss+xml", rss_feed(now_ms));
  }
  // Cutting the three characters of "/s/" leaves the channel's name: "/s/news" gives "news".
  if (host == telegram_host && request.path.starts_with("/s/")) {
    return answer("text/html", telegram_page(request.path.substr(3), now_ms));
  }
  return std::nullopt;
}

}  // namespace kestrune::e2e
