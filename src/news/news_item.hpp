// One news item as every source hands it to publishing, and its JSON form: the nine keys written in byte order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/json/object.hpp>

namespace kestrune::news {

struct NewsItem {
  std::string id;  // "tree:", "bwe:" or "tg:" and the source's own identifier; the de-duplication key
  std::int64_t ts = 0;
  std::string src;  // "tree", "bwe" or "tg"
  std::string src_name;
  std::string title;  // never empty once published
  std::string body;
  std::string url;
  std::vector<std::string> coins;  // USDT perpetuals, in order of discovery, no repeats
  std::string tag;                 // "listing", "delisting" or ""

  boost::json::object to_value() const;

  bool operator==(const NewsItem&) const = default;
};

// An item with the coin names its source attached to it.
struct SourceItem {
  NewsItem item;
  std::vector<std::string> coin_hints;

  bool operator==(const SourceItem&) const = default;
};

}  // namespace kestrune::news
