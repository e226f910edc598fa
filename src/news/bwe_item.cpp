/*
 * Builds news items from two inputs: one JSON message of the stream, and the text of an RSS feed.
 * A message becomes an item with its coin hints in one call. The feed takes two steps,
 * parse_rss_items for plain entries and rss_news_item for one of them, so a caller can look at the
 * entries before any becomes an item. Both ways end in bwe_item, which sets the source and the
 * tag. Nothing is kept between calls.
 */
#include "news/bwe_item.hpp"

#include <fmt/format.h>

#include "news/news_dates.hpp"
#include "readers/html_text.hpp"
#include "readers/news_text.hpp"
#include "types/checked_math.hpp"
#include "types/white_space.hpp"

namespace kestrune::news {
namespace {

constexpr std::string_view bwe_name = "BWEnews";
// Below this a timestamp counts seconds: 10^10 s lies in the year 2286.
constexpr std::int64_t seconds_below = 10'000'000'000;

const boost::json::string* text_of(const boost::json::object& object, std::string_view key) {
  const auto* member = object.if_contains(key);
  return member != nullptr ? member->if_string() : nullptr;
}

// A stamp of 1700000000 is below the limit and becomes 1700000000000; 1700000000000 is above it
// and stays. The saturating product keeps a hugely negative stamp from overflowing. A stamp
// written as text or with a fraction is no int64 and yields now_ms.
std::int64_t message_ts(const boost::json::value* stamp, std::int64_t now_ms) {
  if (stamp == nullptr || !stamp->is_int64()) {
    return now_ms;
  }
  const auto value = stamp->get_int64();
  return value < seconds_below ? types::sat_mul(value, 1000) : value;
}

NewsItem bwe_item(std::string id, std::int64_t ts, std::string src_name, std::string title, std::string url) {
  NewsItem item{.id = std::move(id), .ts = ts, .src = "bwe", .src_name = std::move(src_name)};
  // The tag is read from the title before the next line moves the title away.
  item.tag = readers::news_listing_tag(title, "news");
  item.title = std::move(title);
  item.url = std::move(url);
  return item;
}

}  // namespace

std::vector<std::string> json_string_list(const boost::json::value* value) {
  std::vector<std::string> out;
  if (value == nullptr || !value->is_array()) {
    return out;
  }
  for (const auto& element : value->get_array()) {
    if (const auto* text = element.if_string()) {
      out.emplace_back(*text);
    }
  }
  return out;
}

std::optional<SourceItem> parse_bwe_message(const boost::json::value& value, std::int64_t now_ms) {
  const auto* object = value.if_object();
  const auto* raw_title = object != nullptr ? text_of(*object, "news_title") : nullptr;
  // A title that was found implies an object, so the lookups below dereference object without
  // another test.
  if (raw_title == nullptr) {
    return std::nullopt;
  }
  auto title = readers::first_plain_line(*raw_title);
  if (title.empty()) {
    return std::nullopt;
  }
  const auto* url_text = text_of(*object, "url");
  std::string url(url_text != nullptr ? types::trim_white_space(*url_text) : std::string_view());
  const auto* source = text_of(*object, "source_name");
  std::string src_name(source != nullptr && !source->empty() ? std::string_view(*source) : bwe_name);
  // Formatted before title and url are moved into the item. A message without a link is identified
  // by its plain title instead.
  auto id = fmt::format("bwe:{}", url.empty() ? title : url);
  const auto ts = message_ts(object->if_contains("timestamp"), now_ms);
  return SourceItem{bwe_item(std::move(id), ts, std::move(src_name), std::move(title), std::move(url)),
                    json_string_list(object->if_contains("coins_included"))};
}

// The opening tag is matched literally, so one with attributes is not found. The result is a view
// into piece and lives no longer than the text behind it.
std::optional<std::string_view> rss_tag_text(std::string_view piece, std::string_view name) {
  const auto open = fmt::format("<{}>", name);
  const auto close = fmt::format("</{}>", name);
  const auto start = piece.find(open);
  if (start == std::string_view::npos) {
    return std::nullopt;
  }
  const auto from = start + open.size();
  const auto end = piece.find(close, from);
  if (end == std::string_view::npos) {
    return std::nullopt;
  }
  return piece.substr(from, end - from);
}

std::vector<RssItem> parse_rss_items(std::string_view text) {
  std::vector<RssItem> items;
  for (const auto piece : readers::pieces_after(text, "<item>")) {
    const auto title = rss_tag_text(piece, "title");
    const auto link = rss_tag_text(piece, "link");
    if (!title || !link) {
      continue;
    }
    const auto date = rss_tag_text(piece, "pubDate");
    // A missing or unreadable date becomes 0, which the test below drops together with dates at or
    // before the epoch.
    const auto ts = date ? parse_rfc2822_ms(types::trim_white_space(*date)).value_or(0) : 0;
    auto plain = readers::first_plain_line(*title);
    if (plain.empty() || ts <= 0) {
      continue;
    }
    // The link is trimmed as the message's url is, so surrounding white space cannot give one news
    // two identifiers.
    items.push_back({std::string(types::trim_white_space(*link)), ts, std::move(plain)});
  }
  return items;
}

NewsItem rss_news_item(RssItem entry) {
  auto id = fmt::format("bwe:{}", entry.link);
  return bwe_item(std::move(id), entry.ts, std::string(bwe_name), std::move(entry.title), std::move(entry.link));
}

}  // namespace kestrune::news
