// A Tree news service item (from its stream or its public list) as a news item with the coin hints it carries.
// Items of the service's blog and social sources, and links to X, are no news here.
#pragma once

#include <cstdint>
#include <optional>

#include <boost/json/value.hpp>

#include "news/news_item.hpp"

namespace kestrune::news {

// None for a non-object, a skipped source or link, or an item without a text "_id" and "title"; now_ms stands
// in for a "time" that is no 64-bit integer.
std::optional<SourceItem> parse_tree_news_item(const boost::json::value& value, std::int64_t now_ms);

}  // namespace kestrune::news
