/*
 * Reads a channel's public web page by searching for fixed pieces of its markup, without building
 * a document tree. The page is cut at each post marker, and every piece is read on its own, so a
 * post that lacks something is left out and its neighbours still count. A post that reads becomes
 * a TgPost and then a NewsItem ready for publishing. The markers have to match the page's markup
 * letter for letter; if it changes, posts or titles simply stop being found.
 */
#include "news/telegram_page.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "net/endpoints.hpp"
#include "readers/html_text.hpp"
#include "readers/news_text.hpp"
#include "types/utc_time_text.hpp"
#include "types/white_space.hpp"

namespace kestrune::news {
namespace {

constexpr std::string_view og_title_marker = "<meta property=\"og:title\" content=\"";
constexpr std::string_view post_marker = "data-post=\"";
constexpr std::string_view text_marker = "tgme_widget_message_text";
constexpr std::string_view time_marker = "<time datetime=\"";

// Telegram's short web host, whose "/s/{name}" pages are public.
constexpr std::string_view telegram_base = net::endpoint_base(net::Endpoint::telegram_web);
constexpr std::string_view telegram_host = telegram_base.substr(telegram_base.find("//") + 2);

// Moves the start of the caller's view and repeats, so "@@name" loses both signs.
void strip_every(std::string_view& text, std::string_view prefix) {
  while (text.starts_with(prefix)) {
    text.remove_prefix(prefix.size());
  }
}

bool is_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

std::optional<TgPost> read_post(std::string_view piece) {
  // The piece begins right after the marker's opening quote, so everything up to the next quote is
  // the identifier.
  const auto quote = piece.find('"');
  if (quote == std::string_view::npos) {
    return std::nullopt;
  }
  TgPost post{.id = std::string(piece.substr(0, quote))};
  const auto marker = piece.find(text_marker);
  // A missing marker passes npos on, so the one test below covers both a missing text block and a
  // tag that never closes.
  const auto open_end = marker == std::string_view::npos ? marker : piece.find('>', marker);
  if (open_end == std::string_view::npos) {
    return std::nullopt;
  }
  const auto raw = piece.substr(open_end + 1);
  // The text ends at the first closing div; without one, npos makes substr take the rest of the
  // piece.
  post.text = readers::clean_news_text(raw.substr(0, raw.find("</div>")));
  const auto time_at = piece.find(time_marker);
  if (time_at == std::string_view::npos) {
    return std::nullopt;
  }
  const auto value_at = time_at + time_marker.size();
  const auto value_end = piece.find('"', value_at);
  if (value_end == std::string_view::npos) {
    return std::nullopt;
  }
  const auto ts = types::parse_utc_ms(piece.substr(value_at, value_end - value_at));
  // A post whose text cleans to nothing, such as one with only a picture, is no news item.
  if (!ts || *ts <= 0 || post.text.empty()) {
    return std::nullopt;
  }
  post.ts = *ts;
  return post;
}

}  // namespace

std::optional<std::string> clean_channel_name(std::string_view typed) {
  auto name = types::trim_white_space(typed);
  const auto host_slash = fmt::format("{}/", telegram_host);
  // Each prefix is taken once in this order, so a full link ending in "/s/name" first becomes
  // "s/name" and then "name". An "@" that appears only after a link prefix is gone stays and is
  // refused below.
  strip_every(name, "@");
  strip_every(name, fmt::format("{}/", telegram_base));
  strip_every(name, host_slash);
  strip_every(name, "s/");
  // A link to a single post leaves "name/12", and its slash fails here. What passes can go into a
  // page address without escaping.
  if (name.empty() || !std::ranges::all_of(name, is_name_char)) {
    return std::nullopt;
  }
  return std::string(name);
}

std::optional<std::string> page_og_title(std::string_view page) {
  const auto start = page.find(og_title_marker);
  if (start == std::string_view::npos) {
    return std::nullopt;
  }
  const auto from = start + og_title_marker.size();
  const auto end = page.find('"', from);
  if (end == std::string_view::npos) {
    return std::nullopt;
  }
  return readers::decode_html_entities(page.substr(from, end - from));
}

std::vector<TgPost> parse_tg_page(std::string_view page) {
  std::vector<TgPost> posts;
  for (const auto piece : readers::pieces_after(page, post_marker)) {
    if (auto post = read_post(piece)) {
      posts.push_back(std::move(*post));
    }
  }
  return posts;
}

NewsItem telegram_news_item(const TgPost& post, std::string src_name, std::string_view role) {
  auto parts = readers::split_title_body(post.text);
  // A post "name/12" gets the identifier "tg:name/12" and a link ending in "/name/12". The coins
  // stay empty, which makes publishing look for them in the text.
  NewsItem item{.id = fmt::format("tg:{}", post.id), .ts = post.ts, .src = "tg", .src_name = std::move(src_name)};
  // The tag reads the title, so it has to be worked out before the title is moved into the item.
  item.tag = readers::news_listing_tag(parts.title, role);
  item.title = std::move(parts.title);
  item.body = std::move(parts.body);
  item.url = fmt::format("{}/{}", telegram_base, post.id);
  return item;
}

}  // namespace kestrune::news
