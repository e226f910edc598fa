// The anchors of a fetched page as absolute web addresses with their visible text: a plain scan of the markup
// for "<a" tags, positions taken from an ASCII-lower-cased copy so they fit the page as received.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "net/web_url.hpp"

namespace kestrune::unlock_docs {

inline constexpr std::size_t anchor_text_chars = 200;

struct PageLink {
  std::string address;  // http or https, resolved against the page, without a fragment
  std::string text;     // at most anchor_text_chars characters
  bool operator==(const PageLink&) const = default;
};

// The http and https links of the page in document order, duplicates kept.
std::vector<PageLink> extract_links(std::string_view html, const net::WebUrl& base);

}  // namespace kestrune::unlock_docs
