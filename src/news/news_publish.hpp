// The one road of every news item: a new identifier with a title gets its coins, is stored as a "news" row of
// the feed table and goes out as the "feed" event; and the feed's start-up pass over the stored rows.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "news/news_coins.hpp"
#include "news/news_item.hpp"

namespace kestrune::feeds {
class FeedHub;
}

namespace kestrune::news {

class NewsState;

inline constexpr std::string_view news_kind = "news";
// A restart does not publish again what the last 30 days published.
inline constexpr std::int64_t seed_window_ms = 2'592'000'000;
inline constexpr std::int64_t seed_rows = 5000;

// Drops an item without a title or with an identifier already seen; an item that came with coins keeps them.
void publish_news_item(feeds::FeedHub& hub, NewsState& news, NewsItem item, const CoinMap& coins,
                       std::span<const std::string> coin_hints);

// Deletes the stored items of the Tree service's generic and blog or social sources, marking those of the
// window seen first, then marks seen the identifiers of the window's newest rows, oldest first, so that the
// newest are forgotten last.
void seed_seen_ids(feeds::FeedHub& hub, NewsState& news);

}  // namespace kestrune::news
