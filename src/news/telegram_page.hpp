// A public Telegram channel's preview page read without an account: the channel name as typed made bare, the
// page's og:title, and its posts with plain text and time, by plain substring scans.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "news/news_item.hpp"

namespace kestrune::news {

// The name without white space, leading "@", link prefixes and "s/"; none when that leaves it empty or with
// anything but ASCII letters, digits and "_".
std::optional<std::string> clean_channel_name(std::string_view typed);

// The og:title content with its references decoded; none without the meta tag or its closing quote.
std::optional<std::string> page_og_title(std::string_view page);

struct TgPost {
  std::string id;  // the data-post value as the page gives it
  std::int64_t ts = 0;
  std::string text;
  bool operator==(const TgPost&) const = default;
};

// The posts with text and a time after the epoch, in page order.
std::vector<TgPost> parse_tg_page(std::string_view page);

NewsItem telegram_news_item(const TgPost& post, std::string src_name, std::string_view role);

}  // namespace kestrune::news
