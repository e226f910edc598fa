// The news services' polled lists, the Tree public list and the BWEnews RSS feed, as one loop told apart by a
// source row: a first wait, then every 60 s while the source's switch is on, the items published oldest last
// in the document first.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "net/endpoints.hpp"
#include "news/news_cfg.hpp"
#include "news/news_item.hpp"

namespace kestrune::feeds {
class FeedHub;
class MarketFeed;
}  // namespace kestrune::feeds

namespace kestrune::news {

class NewsState;

inline constexpr std::chrono::seconds poll_period{60};

struct PollSource {
  std::chrono::seconds first_wait;
  bool (*enabled)(const NewsCfg&);
  net::Endpoint endpoint;
  std::string_view path;
  // The items of an answer's body in document order; none for a body that does not read.
  std::vector<SourceItem> (*read)(std::string_view body, std::int64_t now_ms);
};

// The items of the Tree list: a JSON array of service items.
std::vector<SourceItem> read_tree_list(std::string_view body, std::int64_t now_ms);
// The items of BWEnews's RSS feed.
std::vector<SourceItem> read_bwe_rss(std::string_view body, std::int64_t now_ms);

extern const PollSource tree_list;
extern const PollSource bwe_rss;

// Runs forever on the hub's runtime; the hub, which stops it, outlives it. Ends at once, logging "http client",
// when the shared client cannot be built.
boost::asio::awaitable<void> news_poll_task(feeds::FeedHub& hub, std::shared_ptr<feeds::MarketFeed> market,
                                            std::shared_ptr<NewsState> news, const PollSource& source);

}  // namespace kestrune::news
