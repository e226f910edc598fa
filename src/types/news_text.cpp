/*
 * Cuts news text into trimmed lines, a title and a body, and derives coins and a listing tag from
 * it. Text flows from split_lines through trim_unicode_space into text_lines, whose first line
 * becomes the title and whose others become the body. The UTF-8 helpers decode just enough to
 * recognise white space, and malformed bytes count as ordinary text, so trimming stops at them.
 * Functions that return views of their argument copy nothing, so the caller's text has to outlive
 * the result.
 */
#include "types/news_text.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "types/unicode_case.hpp"

namespace kestrune::types {
namespace {

// The Unicode White_Space code points above ASCII.
constexpr std::array<char32_t, 19> wide_spaces{0x85,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003,
                                               0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A,
                                               0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

bool is_white_space(char32_t code_point) {
  // The range from tab to carriage return also takes in line feed, vertical tab and form feed.
  if (code_point == ' ' || (code_point >= '\t' && code_point <= '\r')) {
    return true;
  }
  return std::ranges::find(wide_spaces, code_point) != wide_spaces.end();
}

bool is_continuation(char c) {
  // Bytes after the first of a UTF-8 sequence have the form 10xxxxxx.
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The code point encoded by exactly these bytes, or none when they are not one well-formed UTF-8 sequence.
std::optional<char32_t> decode_one(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes.front());
  std::size_t length = 0;
  char32_t code_point = 0;
  if (lead < 0x80) {
    length = 1;
    code_point = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code_point = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code_point = lead & 0x0F;
  } else {
    return std::nullopt;  // four-byte sequences hold no white space
  }
  // A mismatch means a sequence cut short or stray continuation bytes behind a complete character.
  if (bytes.size() != length) {
    return std::nullopt;
  }
  for (std::size_t index = 1; index < length; ++index) {
    if (!is_continuation(bytes[index])) {
      return std::nullopt;
    }
    // Each continuation byte adds six bits: E3 80 80 goes from 0x3 to 0xC0 to 0x3000, the
    // ideographic space.
    code_point = (code_point << 6) | (static_cast<unsigned char>(bytes[index]) & 0x3F);
  }
  constexpr std::array<char32_t, 4> shortest_from{0, 0, 0x80, 0x800};  // overlong forms are not characters
  // C0 A0 would decode to 0x20, a space, but two-byte forms start at 0x80, so it is refused.
  if (code_point < shortest_from[length]) {
    return std::nullopt;
  }
  return code_point;
}

// Needs start inside the text. It counts the byte there and at most three continuation bytes,
// without checking that the lead byte asks for that many.
std::size_t sequence_length_at(std::string_view text, std::size_t start) {
  std::size_t end = start + 1;
  while (end < text.size() && end - start < 4 && is_continuation(text[end])) {
    ++end;
  }
  return end - start;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  while (!text.empty()) {
    const auto length = sequence_length_at(text, 0);
    const auto code_point = decode_one(text.substr(0, length));
    if (!code_point || !is_white_space(*code_point)) {
      break;
    }
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    // Steps back from the last byte over at most three continuation bytes to reach the lead byte
    // of the last character.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && is_continuation(text[start])) {
      --start;
    }
    const auto code_point = decode_one(text.substr(start));
    if (!code_point || !is_white_space(*code_point)) {
      break;
    }
    text.remove_suffix(text.size() - start);
  }
  return text;
}

std::optional<std::string> coin_of_symbol_text(const boost::json::value& value) {
  const auto* text = value.if_string();
  if (text == nullptr) {
    return std::nullopt;
  }
  const std::string_view symbol(*text);
  // Without an underscore find gives npos, and substr then takes the whole text.
  return std::string(symbol.substr(0, symbol.find('_')));
}

std::vector<std::string> coins_from_symbols(const boost::json::value* symbols) {
  std::vector<std::string> coins;
  if (symbols == nullptr || !symbols->is_array()) {
    return coins;
  }
  for (const auto& element : symbols->get_array()) {
    // Elements that are not text are skipped, so positions may differ from the input's; duplicates
    // and empty coins stay.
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
    // The feed is consumed with its line, so "a\n" gives one line and "a\n\nb" gives three, the
    // middle one empty.
    text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
    // Only a carriage return before a feed is dropped; one at the end of an unterminated last line
    // stays.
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
    if (const auto trimmed = trim_unicode_space(line); !trimmed.empty()) {
      lines.emplace_back(trimmed);
    }
  }
  return lines;
}

std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t index = 0; index < text.size(); ++index) {
    // Only bytes that start a character are counted, so the cut never splits one: for "éa" and a
    // count of 1 it falls at byte 2.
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
  out.title = first_chars(lines.front(), news_title_chars);
  std::string body;
  for (std::size_t index = 1; index < lines.size(); ++index) {
    if (index > 1) {
      body += '\n';
    }
    body += lines[index];
  }
  // The limit applies to the joined body, so the line feeds between lines count as characters.
  out.body = first_chars(body, news_body_chars);
  return out;
}

std::string_view news_listing_tag(std::string_view text, std::string_view role) {
  constexpr std::array<std::string_view, 3> removal_words{"delist", "will remove", "removal of"};
  constexpr std::array<std::string_view, 6> listing_words{"will list",   "new listing", "launchpool",
                                                          "will launch", "will add",    "listing"};
  const auto lower = unicode_lower(text);
  const auto holds = [&](std::string_view word) { return lower.find(word) != std::string::npos; };
  // Removal words are tried first because "delisting" also contains "listing", and they win even
  // when the role is "listings".
  if (std::ranges::any_of(removal_words, holds)) {
    return "delisting";
  }
  if (role == "listings" || std::ranges::any_of(listing_words, holds)) {
    return "listing";
  }
  return "";
}

}  // namespace kestrune::types
