// The news services' WebSocket streams, Tree and BWEnews, as one loop told apart by a source row: the switch,
// an optional login, pings every 25 s that also take up new settings, and reconnects 1, 2, 4 … 60 s apart.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "net/endpoints.hpp"
#include "news/news_cfg.hpp"
#include "news/news_item.hpp"

namespace kestrune::feeds {
class FeedHub;
class MarketFeed;
}  // namespace kestrune::feeds

namespace kestrune::news {

class NewsState;

inline constexpr std::chrono::seconds stream_off_wait{5};
inline constexpr std::chrono::seconds stream_connect_timeout{15};
inline constexpr std::chrono::seconds stream_ping_period{25};
// No news message comes near it; a bigger one ends the connection, which then shows as reconnecting.
inline constexpr std::size_t stream_max_message_bytes = std::size_t{1} << 20;

struct StreamSource {
  std::string_view status_key;
  net::Endpoint endpoint;  // the stream is its "/ws"
  bool (*enabled)(const NewsCfg&);
  // The text frame sent first; empty for none.
  std::string (*login)(const NewsCfg&);
  std::string (*connected_note)(const NewsCfg&);
  std::optional<SourceItem> (*parse)(const boost::json::value&, std::int64_t now_ms);
};

extern const StreamSource tree_stream;
extern const StreamSource bwe_stream;

// Runs forever on the hub's runtime; the hub, which stops it, outlives it.
boost::asio::awaitable<void> news_stream_task(feeds::FeedHub& hub, std::shared_ptr<feeds::MarketFeed> market,
                                              std::shared_ptr<NewsState> news, const StreamSource& source);

}  // namespace kestrune::news
