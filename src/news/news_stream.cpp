/*
 * Keeps a WebSocket open to each of two news services and publishes the items that arrive. The
 * outer loop takes the settings, connects, logs in where the source has a login, and hands the
 * connection to follow, which returns when reading ends or the settings change. Each round then
 * reports its outcome under the source's status key and waits before the next. What differs
 * between the services sits in the StreamSource rows, so the loop itself knows neither of them.
 */
#include "news/news_stream.hpp"

#include <boost/asio/this_coro.hpp>
#include <boost/json/parse.hpp>

#include "feeds/feed_hub.hpp"
#include "net/runtime/clock.hpp"
#include "net/ws_backoff.hpp"
#include "net/ws_client.hpp"
#include "net/ws_stream.hpp"
#include "news/bwe_item.hpp"
#include "news/news_coins.hpp"
#include "news/news_publish.hpp"
#include "news/news_state.hpp"
#include "news/tree_item.hpp"
#include "readers/news_text.hpp"
#include "types/white_space.hpp"

namespace kestrune::news {
namespace {

std::string tree_key(const NewsCfg& cfg) { return std::string(types::trim_white_space(cfg.tree_key)); }

// A key typed as " abc " gives "login abc"; one of white space alone counts as no key, and the
// empty result means that no login frame is sent.
std::string tree_login(const NewsCfg& cfg) {
  const auto key = tree_key(cfg);
  return key.empty() ? std::string() : "login " + key;
}

std::string tree_note(const NewsCfg& cfg) {
  return tree_key(cfg).empty() ? std::string("no API key: polling the public list every minute") : std::string();
}

// Text that is not JSON, or JSON that the source does not take for an item, is dropped without
// ending the connection.
void publish_frame(feeds::FeedHub& hub, feeds::MarketFeed& market, NewsState& news, const StreamSource& source,
                   const std::string& payload) {
  boost::system::error_code error;
  const auto value = boost::json::parse(payload, error);
  if (error) {
    return;
  }
  auto parsed = source.parse(value, hub.clock().now_ms());
  if (!parsed) {
    return;
  }
  // The coin map is built only once a frame has proved to be an item, so other frames do not cost
  // a pass over the market.
  publish_news_item(hub, news, std::move(parsed->item), build_coin_map(market), parsed->coin_hints);
}

// Reads and pings one connection until it fails or the settings it started with change; no frame for a
// long while leaves the reading to the ping's failure.
boost::asio::awaitable<void> follow(feeds::FeedHub& hub, feeds::MarketFeed& market, NewsState& news,
                                    const StreamSource& source, net::WsConnection connection,
                                    std::uint64_t generation) {
  // Both handlers capture by reference. That holds because this coroutine awaits the reading to
  // its end, so its locals outlive each call; the handlers must not be given to a task that runs
  // on.
  const auto on_frame = [&](const net::WsFrame& frame, net::WsFrameTaken) -> boost::asio::awaitable<net::WsStreamStep> {
    if (frame.kind == net::WsFrameKind::text) {
      publish_frame(hub, market, news, source, frame.payload);
    }
    co_return std::nullopt;
  };
  std::optional<net::SteadyTime> next_ping;
  const auto on_wake = [&](net::SteadyTime now) -> boost::asio::awaitable<net::WsWake> {
    // The first wake pings at once. Later pings step from that time and not from the moment of
    // sending, so they fall due at 0, 25 and 50 s even if one wake comes late.
    if (!next_ping) {
      next_ping = now;
    }
    if (now >= *next_ping) {
      auto ping = net::WsFrame::ping("");
      // The settings are compared only when a ping is due, so a change can take up to about 25 s
      // to act. Every set_cfg raises the generation, so even a change that does not concern this
      // source makes it reconnect.
      if (!co_await connection.send(std::move(ping)) || news.generation() != generation ||
          !source.enabled(news.cfg())) {
        co_return net::WsStreamEnd{};
      }
      *next_ping += stream_ping_period;
    }
    // A wake before the due time sends nothing and returns the same time again.
    co_return *next_ping;
  };
  net::WsStreamRules rules{.idle = net::ws_no_idle_limit, .idle_text = {}};
  net::WsStreamHandlers handlers{.on_frame = on_frame, .on_wake = on_wake};
  (void)co_await net::read_ws_stream(connection, std::move(rules), std::move(handlers));
}

}  // namespace

const StreamSource tree_stream{
    .status_key = "tree",
    .endpoint = net::Endpoint::tree_news_ws,
    .enabled = [](const NewsCfg& cfg) { return cfg.tree; },
    .login = tree_login,
    .connected_note = tree_note,
    .parse = parse_tree_news_item,
};

const StreamSource bwe_stream{
    .status_key = "bwe",
    .endpoint = net::Endpoint::bwe_news_ws,
    .enabled = [](const NewsCfg& cfg) { return cfg.bwe; },
    .login = [](const NewsCfg&) { return std::string(); },
    .connected_note = [](const NewsCfg&) { return std::string(); },
    .parse = parse_bwe_message,
};

// The source is kept by reference across all waits, so it has to be a row with static storage.
boost::asio::awaitable<void> news_stream_task(feeds::FeedHub& hub, std::shared_ptr<feeds::MarketFeed> market,
                                              std::shared_ptr<NewsState> news, const StreamSource& source) {
  const std::string key(source.status_key);
  const auto url = std::string(net::endpoint_base(source.endpoint)) + "/ws";
  net::WsBackoff delay = net::news_stream_backoff;
  for (;;) {
    const auto cfg = news->cfg();
    if (!source.enabled(cfg)) {
      // A source switched off is looked at again after each stream_off_wait, without touching the
      // reconnect delay.
      news->set_status(key, false, "off");
      co_await net::sleep(stream_off_wait);
      continue;
    }
    const auto generation = news->generation();
    net::WsConnectOptions options{.timeout = stream_connect_timeout,
                                  .limits = {.max_message_bytes = stream_max_message_bytes, .end_on_oversize = true}};
    auto connection = co_await net::ws_connect(url, std::move(options));
    if (connection) {
      auto& open = *connection;
      if (const auto login = source.login(cfg); !login.empty()) {
        auto frame = net::WsFrame::text(login);
        co_await open.send(std::move(frame));  // a refused key shows only as a dropped connection
      }
      // Set before the reading starts, since follow returns only when the connection is finished.
      // The note comes from the same settings as the login.
      news->set_status(key, true, source.connected_note(cfg));
      // A connection that opened clears the earlier failures: after waits of 1, 2 and 4 s, the
      // next drop waits 1 s again.
      delay.reset();
      // The connection moves into follow and ends with it, so it must not be used below this call.
      co_await follow(hub, *market, *news, source, std::move(open), generation);
      news->set_status(key, false, "reconnecting");
    } else {
      // The cause stays on show until the next try, so a source that cannot be reached says why.
      news->set_status(key, false, std::move(connection.error()));
    }
    // Also waited out after a settings change, so the new settings are read at the top of the loop
    // only after this pause.
    co_await net::sleep(delay.take());
  }
}

}  // namespace kestrune::news
