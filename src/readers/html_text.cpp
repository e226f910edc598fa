/*
 * Turns news HTML into plain text. `clean_news_text` is the main path: break tags become line
 * feeds, other tags are cut, character references are decoded, and the lines are trimmed and
 * joined again. `first_plain_line` builds on it to pick a headline, while `pieces_after` cuts raw
 * text at a marker. Malformed references are kept as written rather than reported.
 */
#include "readers/html_text.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "readers/news_text.hpp"
#include "types/utf8.hpp"
#include "types/white_space.hpp"

namespace kestrune::readers {

using types::append_utf8;
using types::trim_white_space;
namespace {

// "&" and ";" at most this many bytes apart: nine bytes of name, room for eight decimal digits.
constexpr std::size_t max_reference_span = 10;
constexpr char32_t max_code_point = 0x10FFFF;
constexpr std::string_view em_dash = "\u2014";

struct NamedReference {
  std::string_view name;
  std::string_view text;
};
// Names are compared exactly, so "&LT;" is not decoded and stays in the text.
constexpr std::array<NamedReference, 6> named_references{{
    {"lt", "<"}, {"gt", ">"}, {"amp", "&"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", " "}}};

int digit_value(char c, int base) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (base == 16 && c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (base == 16 && c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// "#65", "#x41", "#X+41": the scalar value, or none.
std::optional<char32_t> numeric_reference(std::string_view name) {
  if (!name.starts_with('#')) {
    return std::nullopt;
  }
  name.remove_prefix(1);
  int base = 10;
  if (name.starts_with('x') || name.starts_with('X')) {
    base = 16;
    name.remove_prefix(1);
  }
  // One sign is skipped; "#+" has no digits left and is refused below.
  if (name.starts_with('+')) {
    name.remove_prefix(1);
  }
  if (name.empty()) {
    return std::nullopt;
  }
  std::uint32_t value = 0;  // nine bytes hold at most eight decimal or seven hexadecimal digits
  for (const char c : name) {
    const int digit = digit_value(c, base);
    if (digit < 0) {
      return std::nullopt;
    }
    // For "#x41" the value goes 4, then 4 x 16 + 1 = 65, the letter A.
    value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
  }
  // Surrogates and values past the last code point are not characters and have no valid UTF-8
  // form.
  if (value > max_code_point || (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;
  }
  return static_cast<char32_t>(value);
}

// Appends only when the name is known, so on false the output is unchanged and the caller can keep
// the "&" itself.
bool append_reference(std::string& out, std::string_view name) {
  for (const auto& reference : named_references) {
    if (name == reference.name) {
      out += reference.text;
      return true;
    }
  }
  if (const auto code_point = numeric_reference(name)) {
    append_utf8(out, *code_point);
    return true;
  }
  return false;
}

// Works in one pass and does not search the inserted text again. `from` must not be empty, or the
// search would never move on.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (auto found = text.find(from); found != std::string::npos; found = text.find(from, start)) {
    out.append(text, start, found - start);
    out += to;
    start = found + from.size();
  }
  out.append(text, start);
  return out;
}

// A ">" outside a tag is kept, but a "<" that is never closed drops the rest of the text.
std::string strip_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_markup = false;
  for (const char c : text) {
    if (in_markup) {
      in_markup = c != '>';
    } else if (c == '<') {
      in_markup = true;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// Decoded text is not decoded again: "&amp;lt;" gives "&lt;", because the search goes on behind
// the semicolon.
std::string decode_html_entities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (auto amp = text.find('&'); amp != std::string_view::npos; amp = text.find('&', start)) {
    out.append(text.substr(start, amp - start));
    // Only the reference's own span is searched, so a text of "&" without ";" stays linear.
    const auto span_semicolon = text.substr(amp + 1, max_reference_span).find(';');
    // Turns the position within the span into one in the whole text. In "a&lt;b" the "&" is at 1
    // and the ";" at 2 in the span, so 1 + 1 + 2 = 4, and the name is the two bytes between.
    const auto semicolon = span_semicolon == std::string_view::npos ? span_semicolon : amp + 1 + span_semicolon;
    if (semicolon != std::string_view::npos && semicolon - amp <= max_reference_span &&
        append_reference(out, text.substr(amp + 1, semicolon - amp - 1))) {
      start = semicolon + 1;
      continue;
    }
    // Only the "&" is passed over, so a real reference right behind it is still found, as in
    // "&&lt;".
    out += '&';
    start = amp + 1;
  }
  out.append(text.substr(start));
  return out;
}

std::string clean_news_text(std::string_view html) {
  // Breaks must be replaced before the markup is cut, which would remove them and run the lines
  // together.
  auto text = replace_all(std::string(html), "<br/>", "\n");
  text = replace_all(std::move(text), "<br>", "\n");
  text = replace_all(std::move(text), "<br />", "\n");
  // Tags are cut before decoding, so an escaped "&lt;b&gt;" survives as the visible text "<b>".
  const auto plain = decode_html_entities(strip_markup(text));
  // These are views into `plain`, which must stay unchanged until the result is joined.
  std::vector<std::string_view> kept;
  for (const auto raw : split_lines(plain)) {
    const auto line = trim_white_space(raw);
    // Drops blank lines at the start and all but the first of a run: "", "A", "", "", "B" leaves
    // "A", "", "B".
    if (line.empty() && (kept.empty() || kept.back().empty())) {
      continue;
    }
    kept.push_back(line);
  }
  while (!kept.empty() && kept.back().empty()) {
    kept.pop_back();
  }
  std::string out;
  for (std::size_t index = 0; index < kept.size(); ++index) {
    if (index > 0) {
      out += '\n';
    }
    out += kept[index];
  }
  return out;
}

// The text before the first marker is dropped: "x|a|b" cut at "|" gives "a" and "b". The pieces
// are views, so `text` must outlive them, and the marker must not be empty.
std::vector<std::string_view> pieces_after(std::string_view text, std::string_view marker) {
  std::vector<std::string_view> pieces;
  auto start = text.find(marker);
  while (start != std::string_view::npos) {
    const auto from = start + marker.size();
    start = text.find(marker, from);
    pieces.push_back(text.substr(from, start == std::string_view::npos ? std::string_view::npos : start - from));
  }
  return pieces;
}

std::string first_plain_line(std::string_view html) {
  // Decoding first turns escaped tags into real ones, which the cleaning then cuts:
  // "&lt;b&gt;Hi&lt;/b&gt;" ends as "Hi".
  const auto plain = clean_news_text(decode_html_entities(html));
  for (const auto raw : split_lines(plain)) {
    const auto line = trim_white_space(raw);
    // Lines that open with an em dash are passed over; with no other line left, the result is
    // empty.
    if (!line.empty() && !line.starts_with(em_dash)) {
      return std::string(line);
    }
  }
  return {};
}

}  // namespace kestrune::readers
