// The news feed's cell of FeedState: on first use it reads the stored settings (the defaults when absent or
// unreadable, the stored text left as it is), builds the shared NewsState, clears and seeds it from the stored
// items, spawns the five source tasks and logs "overview news: started".
#pragma once

#include <memory>

namespace kestrune::feeds {
class FeedHub;
class FeedState;
class MarketFeed;
}  // namespace kestrune::feeds

namespace kestrune::news {

class NewsState;

// The start-up pass over the stored items, then the Telegram reader, the BWEnews stream and feed and the Tree
// stream and list, each holding the market feed and the state; the hub owns the tasks.
void start_news_feed(feeds::FeedHub& hub, const std::shared_ptr<feeds::MarketFeed>& market,
                     const std::shared_ptr<NewsState>& news);

// Gives the feed registry the news cell's start; once, before the cell's first use.
void install_news_feed(feeds::FeedState& feeds);

// The running news feed, started with the market feed it reads on first use.
std::shared_ptr<NewsState> news_feed(feeds::FeedHub& hub);

}  // namespace kestrune::news
