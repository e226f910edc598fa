/*
 * Checks one JSON value in a fixed order: its shape, then source and link, then the required
 * texts. Only a value that passes them all has its title decoded and an item built, so a rejected
 * one costs little. The text helpers hand out pointers and views into the caller's value, which
 * must stay unchanged until the call returns. Nothing is kept between calls.
 */
#include "news/tree_item.hpp"

#include <array>

#include <fmt/format.h>

#include "readers/html_text.hpp"
#include "readers/news_text.hpp"

namespace kestrune::news {
namespace {

// Compared with the whole source text, case included.
constexpr std::array<std::string_view, 3> skipped_sources{"blog", "blogs", "twitter"};
// X's current and former web domains; a longer host ending in one matches too.
constexpr std::array<std::string_view, 2> x_domains{"x.com/", "twitter.com/"};

// Null both for a missing key and for a member that is not text, so callers treat the two alike.
const boost::json::string* text_of(const boost::json::object& object, std::string_view key) {
  const auto* member = object.if_contains(key);
  return member != nullptr ? member->if_string() : nullptr;
}

std::string_view text_or_empty(const boost::json::object& object, std::string_view key) {
  const auto* text = text_of(object, key);
  return text != nullptr ? std::string_view(*text) : std::string_view();
}

// Hints keep the order "symbols", "coin", "suggestions", and repeats are not removed here. A
// suggestion that is no object, or has no text "coin", is passed over without dropping the rest.
std::vector<std::string> coin_hints_of(const boost::json::object& object) {
  auto hints = readers::coins_from_symbols(object.if_contains("symbols"));
  if (const auto* coin = text_of(object, "coin")) {
    hints.emplace_back(*coin);
  }
  const auto* suggestions = object.if_contains("suggestions");
  if (suggestions != nullptr && suggestions->is_array()) {
    for (const auto& suggestion : suggestions->get_array()) {
      const auto* entry = suggestion.if_object();
      if (const auto* coin = entry != nullptr ? text_of(*entry, "coin") : nullptr) {
        hints.emplace_back(*coin);
      }
    }
  }
  return hints;
}

}  // namespace

std::optional<SourceItem> parse_tree_news_item(const boost::json::value& value, std::int64_t now_ms) {
  const auto* object = value.if_object();
  if (object == nullptr) {
    return std::nullopt;
  }
  const auto source = text_or_empty(*object, "source");
  const auto* url = text_of(*object, "url");
  // "link" is read only when "url" is missing or not text; an empty "url" still wins over it.
  const std::string_view link = url != nullptr ? std::string_view(*url) : text_or_empty(*object, "link");
  if (std::ranges::find(skipped_sources, source) != skipped_sources.end()) {
    return std::nullopt;
  }
  for (const auto domain : x_domains) {
    if (link.find(domain) != std::string_view::npos) {
      return std::nullopt;
    }
  }
  const auto* id = text_of(*object, "_id");
  const auto* title = text_of(*object, "title");
  if (id == nullptr || title == nullptr) {
    return std::nullopt;
  }
  // Entities are decoded before the split, so the split works on the real characters.
  auto parts = readers::split_title_body(readers::decode_html_entities(*title));
  // The item's own "body" only fills in when the title text held none, and is cut to
  // news_body_chars.
  if (parts.body.empty()) {
    if (const auto* body = text_of(*object, "body")) {
      parts.body = readers::first_chars(*body, readers::news_body_chars);
    }
  }
  const auto* time = object->if_contains("time");
  SourceItem out;
  auto& item = out.item;
  item.id = fmt::format("tree:{}", std::string_view(*id));
  item.ts = time != nullptr && time->is_int64() ? time->get_int64() : now_ms;
  item.src = "tree";
  item.src_name = source.empty() ? std::string(readers::tree_default_source_name()) : fmt::format("Tree \u00b7 {}", source);
  // The tag must be taken before the next line moves the title away.
  item.tag = readers::news_listing_tag(parts.title, "news");
  item.title = std::move(parts.title);
  item.body = std::move(parts.body);
  item.url = link;
  out.coin_hints = coin_hints_of(*object);
  return out;
}

}  // namespace kestrune::news
