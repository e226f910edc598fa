// BWEnews as news items: a stream message, and the entries of its RSS feed. Both name an item by its link, so
// a news that arrives both ways is one identifier.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "news/news_item.hpp"

namespace kestrune::news {

// The strings of a JSON array, other elements skipped; none for a null pointer or a non-array.
std::vector<std::string> json_string_list(const boost::json::value* value);

// None for a message whose "news_title" is absent or plain-empty; now_ms stands in for a "timestamp" that is
// no 64-bit integer.
std::optional<SourceItem> parse_bwe_message(const boost::json::value& value, std::int64_t now_ms);

struct RssItem {
  std::string link;
  std::int64_t ts = 0;
  std::string title;
  bool operator==(const RssItem&) const = default;
};

// The text between "<name>" and the next "</name>", exactly as written; none when either tag is missing.
std::optional<std::string_view> rss_tag_text(std::string_view piece, std::string_view name);

// The entries with a link, a plain title and a readable pubDate after the epoch, in document order.
std::vector<RssItem> parse_rss_items(std::string_view text);

NewsItem rss_news_item(RssItem entry);

}  // namespace kestrune::news
