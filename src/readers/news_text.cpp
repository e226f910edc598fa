/*
 * Turns the raw text and JSON members of a news item into its stored parts. Coin names come from
 * the symbol values through coin_of_symbol_text, while title and body go from split_lines through
 * text_lines, which trims and drops blanks, to first_chars, which caps the length. The functions
 * share no state, and those that return views of their input need that text to outlive the result.
 */
#include "readers/news_text.hpp"

#include "types/white_space.hpp"

#include "types/unicode_case.hpp"

namespace kestrune::readers {

using types::trim_white_space;
using types::unicode_lower;
std::optional<std::string> coin_of_symbol_text(const boost::json::value& value) {
  const auto* text = value.if_string();
  if (text == nullptr) {
    return std::nullopt;
  }
  const std::string_view symbol(*text);
  // Without an underscore find gives npos and substr keeps the whole text, so "ETH" stays "ETH".
  return std::string(symbol.substr(0, symbol.find('_')));
}

std::vector<std::string> coins_from_symbols(const boost::json::value* symbols) {
  std::vector<std::string> coins;
  if (symbols == nullptr || !symbols->is_array()) {
    return coins;
  }
  for (const auto& element : symbols->get_array()) {
    // Elements that are no text are skipped, but an empty coin (from "_X") and duplicates are
    // kept.
    if (auto coin = coin_of_symbol_text(element)) {
      coins.push_back(std::move(*coin));
    }
  }
  return coins;
}

std::string_view tree_default_source_name() {
  return "Tree of Alpha";
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto feed = text.find('\n');
    auto line = text.substr(0, feed);
    text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
    // Only a carriage return directly before a line feed is dropped: "a\r\nb\r" gives "a" and
    // "b\r".
    if (feed != std::string_view::npos && line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> text_lines(std::string_view text) {
  std::vector<std::string> lines;
  for (const auto line : split_lines(text)) {
    if (const auto trimmed = trim_white_space(line); !trimmed.empty()) {
      lines.emplace_back(trimmed);
    }
  }
  return lines;
}

namespace {

bool is_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t index = 0; index < text.size(); ++index) {
    // Continuation bytes skip the count, so a cut falls only before the start of a character. With
    // count 2, "aéb" passes a and é (three bytes), then stops at b with seen equal to 2 and
    // returns "aé".
    if (!is_continuation(text[index]) && seen++ == count) {
      return text.substr(0, index);
    }
  }
  return text;
}

TitleBody split_title_body(std::string_view text) {
  const auto lines = text_lines(text);
  TitleBody out;
  if (lines.empty()) {
    return out;
  }
  // What a long first line has past the cap is dropped, not carried into the body.
  out.title = first_chars(lines.front(), news_title_chars);
  std::string body;
  for (std::size_t index = 1; index < lines.size(); ++index) {
    if (index > 1) {
      body += '\n';
    }
    body += lines[index];
  }
  out.body = first_chars(body, news_body_chars);
  return out;
}

std::string_view news_listing_tag(std::string_view text, std::string_view role) {
  constexpr std::array<std::string_view, 3> removal_words{"delist", "will remove", "removal of"};
  constexpr std::array<std::string_view, 6> listing_words{"will list",   "new listing", "launchpool",
                                                          "will launch", "will add",    "listing"};
  const auto lower = unicode_lower(text);
  const auto holds = [&](std::string_view word) { return lower.find(word) != std::string::npos; };
  // Removal words go first because "delisting" also contains "listing"; they outrank the role too.
  // Both word lists must stay lower-case, as they are sought in the lowered text.
  if (std::ranges::any_of(removal_words, holds)) {
    return "delisting";
  }
  if (role == "listings" || std::ranges::any_of(listing_words, holds)) {
    return "listing";
  }
  return "";
}

}  // namespace kestrune::readers
