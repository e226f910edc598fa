/*
 * Reduces a page's markup to a title and tidy plain lines, and scores or shortens plain text by
 * the vesting words in it. Markup goes through one chain: unwanted elements are cut out, the
 * remaining tags become line feeds, bars or spaces in place, entities are decoded, and the lines
 * are cleaned one by one into the result. Score and excerpt are separate steps that lower-case
 * their text themselves, so their words must be in lower case. Nothing is kept between calls.
 */
#include "unlock_docs/page_text.hpp"

#include <algorithm>
#include <cstring>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "net/ascii.hpp"
#include "readers/html_text.hpp"
#include "readers/news_text.hpp"
#include "types/unicode_case.hpp"
#include "types/utf8.hpp"
#include "types/white_space.hpp"
#include "unlock_docs/removed_elements.hpp"

namespace kestrune::unlock_docs {
namespace {

// What a tag writes by its name: inline ones nothing, table cells a separator, blocks a line feed.
enum class TagKind { inline_tag, cell, block };
struct NamedTag {
  std::string_view name;
  TagKind kind;
};
// The order here is free, since packed_tags is sorted separately, but the count must match: a
// spare element would have an empty name and the kind inline_tag, and would then catch nameless
// tags such as comments.
constexpr std::array<NamedTag, 37> named_tags{{
    {"a", TagKind::inline_tag},    {"article", TagKind::block},  {"b", TagKind::inline_tag},
    {"blockquote", TagKind::block}, {"br", TagKind::block},       {"code", TagKind::inline_tag},
    {"dd", TagKind::block},         {"div", TagKind::block},      {"dt", TagKind::block},
    {"em", TagKind::inline_tag},    {"h1", TagKind::block},       {"h2", TagKind::block},
    {"h3", TagKind::block},         {"h4", TagKind::block},       {"h5", TagKind::block},
    {"h6", TagKind::block},         {"header", TagKind::block},   {"hr", TagKind::block},
    {"i", TagKind::inline_tag},     {"li", TagKind::block},       {"main", TagKind::block},
    {"mark", TagKind::inline_tag},  {"ol", TagKind::block},       {"p", TagKind::block},
    {"pre", TagKind::block},        {"section", TagKind::block},  {"small", TagKind::inline_tag},
    {"span", TagKind::inline_tag},  {"strong", TagKind::inline_tag}, {"sub", TagKind::inline_tag},
    {"sup", TagKind::inline_tag},   {"table", TagKind::block},    {"td", TagKind::cell},
    {"th", TagKind::cell},          {"tr", TagKind::block},       {"u", TagKind::inline_tag},
    {"ul", TagKind::block},
}};

// A name of up to eight bytes as one number, so a tag's lookup compares integers; the one longer name is
// compared in full.
constexpr std::uint64_t packed(std::string_view name) {
  std::uint64_t key = 0;
  for (std::size_t index = 0; index < std::min<std::size_t>(name.size(), 8); ++index) {
    // The first letter lands in the lowest byte, so "td" becomes 0x6474. The cast through unsigned
    // char keeps a byte above 0x7f from spreading its sign into the higher bytes.
    key |= static_cast<std::uint64_t>(static_cast<unsigned char>(name[index])) << (8 * index);
  }
  return key;
}

struct PackedTag {
  std::uint64_t key = 0;
  std::size_t size = 0;
  std::size_t index = 0;  // in named_tags
};

// Sorted during compilation by key and then size, the same pair tag_kind searches by; the two
// orders must stay alike or the binary search misses names.
constexpr auto packed_tags = [] {
  std::array<PackedTag, named_tags.size()> out{};
  for (std::size_t index = 0; index < named_tags.size(); ++index) {
    out[index] = {packed(named_tags[index].name), named_tags[index].name.size(), index};
  }
  std::ranges::sort(out, {}, [](const PackedTag& tag) { return std::pair(tag.key, tag.size); });
  return out;
}();

std::optional<TagKind> tag_kind(std::string_view name) {
  const std::pair wanted(packed(name), name.size());
  const auto found = std::ranges::lower_bound(packed_tags, wanted, {},
                                              [](const PackedTag& tag) { return std::pair(tag.key, tag.size); });
  // lower_bound stops at the first entry not below the wanted pair, which may be another name or
  // the end, so the end is tested before the entry is read. The full comparison tells "blockquote"
  // from another ten-letter name that begins with "blockquo".
  if (found == packed_tags.end() || found->key != wanted.first || found->size != wanted.second ||
      (name.size() > 8 && named_tags[found->index].name != name)) {
    return std::nullopt;
  }
  return named_tags[found->index].kind;
}

constexpr std::array<std::string_view, 9> excerpt_words{"vest",      "cliff",           "unlock", "allocation", "tge",
                                                        "tokenomic", "token generation", "supply", "%"};
constexpr std::size_t excerpt_bytes = 30000;
constexpr std::size_t excerpt_context = 15;

bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The first needle (lower case, starting with "<") at or after from, in ASCII case, without a lower-cased copy
// of the whole page.
std::size_t find_folded(std::string_view html, std::size_t from, std::string_view needle) {
  // "<" has no case, so memchr can jump from one to the next and the case-blind comparison runs at
  // those places alone.
  while (from < html.size()) {
    const auto* at = static_cast<const char*>(std::memchr(html.data() + from, needle.front(), html.size() - from));
    if (at == nullptr) {
      break;
    }
    const auto begin = static_cast<std::size_t>(at - html.data());
    const auto candidate = html.substr(begin, needle.size());
    if (net::equals_lower_ascii(needle, candidate)) {
      return begin;
    }
    from = begin + 1;
  }
  return std::string_view::npos;
}

std::string title_of(std::string_view html) {
  const auto open = find_folded(html, 0, "<title");
  if (open == std::string_view::npos) {
    return {};
  }
  const auto close_of_open = html.find('>', open);
  if (close_of_open == std::string_view::npos) {
    return {};
  }
  const auto end = find_folded(html, close_of_open + 1, "</title>");
  if (end == std::string_view::npos) {
    return {};
  }
  return readers::decode_html_entities(
      types::trim_white_space(html.substr(close_of_open + 1, end - close_of_open - 1)));
}

// The tag's name lower-cased into a small buffer; names longer than any listed one come back empty-handed.
std::string_view tag_name(std::string_view tag, std::array<char, 16>& buffer) {
  // Leading slashes are skipped so that a closing tag gets the same name, and so the same kind, as
  // its opening one. The name ends at the first byte that is no ASCII letter or digit: "br/" gives
  // "br" and a comment gives an empty name. The result may point into buffer, which has to outlive
  // it.
  std::size_t start = 0;
  while (start < tag.size() && tag[start] == '/') {
    ++start;
  }
  std::size_t length = 0;
  while (start + length < tag.size() && net::is_ascii_alnum(tag[start + length])) {
    if (length == buffer.size()) {
      return "?";  // longer than every listed name: some other tag
    }
    const char c = tag[start + length];
    buffer[length++] = net::lower_ascii(c);
  }
  return {buffer.data(), length};
}

// In place: what a tag writes is never longer than the tag ("<td" for " | " the shortest), so the writing never
// overtakes the reading.
void replace_tags(std::string& text) {
  // This views the very string being written, so the text must keep its size until the loop is
  // over; bytes not yet read are still the original markup.
  const std::string_view in = text;
  std::size_t out = 0;
  const auto put = [&](std::string_view part) {
    std::memmove(text.data() + out, part.data(), part.size());
    out += part.size();
  };
  // Tags and the text between them are mostly a few bytes: a plain search beats a library call per tag.
  const auto find = [&](char c, std::size_t from) {
    const auto found = std::find(in.begin() + static_cast<std::ptrdiff_t>(from), in.end(), c);
    return found == in.end() ? std::string_view::npos : static_cast<std::size_t>(found - in.begin());
  };
  std::size_t at = 0;
  while (at < in.size()) {
    const auto open = find('<', at);
    if (open == std::string_view::npos) {
      put(in.substr(at));
      break;
    }
    put(in.substr(at, open - at));
    const auto close = find('>', open);
    // A tag without ">" takes the rest of the page with it: at moves to the end and the loop stops
    // after this tag.
    const auto tag = in.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);
    at = close == std::string_view::npos ? in.size() : close + 1;
    std::array<char, 16> buffer{};
    const auto kind = tag_kind(tag_name(tag, buffer));
    if (kind == TagKind::inline_tag) {
      continue;
    }
    if (kind == TagKind::cell) {
      // An opening cell writes a bar if something precedes it on its line: a tr row with the td
      // cells Team and 20% becomes "Team | 20%" between two line feeds, with no bar in front of
      // Team.
      if (!tag.starts_with('/') && out > 0 && text[out - 1] != '\n') {
        put(" | ");
      }
      continue;
    }
    // An unlisted name has no kind and leaves a space, so the words on either side of it don't run
    // together.
    put(kind == TagKind::block ? "\n" : " ");
  }
  text.resize(out);
}

bool line_edge(std::string_view line, bool front) {
  if (line.empty()) {
    return false;
  }
  const char c = front ? line.front() : line.back();
  return c == '|' || ascii_space(c);
}

// Appends the line with white space collapsed to single spaces and white space and "|" trimmed from both ends,
// after a line feed when out has lines already; nothing when that leaves it empty. scratch is reused by every
// line of a page.
void append_tidy_line(std::string& out, std::string_view line, std::string& scratch) {
  scratch.clear();
  for (std::size_t at = 0; at < line.size();) {
    if (ascii_space(line[at])) {
      scratch += ' ';
      while (at < line.size() && ascii_space(line[at])) {
        ++at;
      }
      continue;
    }
    const auto run = at;
    while (at < line.size() && !ascii_space(line[at])) {
      ++at;
    }
    scratch.append(line.substr(run, at - run));
  }
  std::string_view view = scratch;
  // Taking off a bar can uncover more white space for trim_white_space, so passes repeat until one
  // leaves the size as it was: "| | Team |" ends as "Team". Starting with one more than the size
  // forces the first pass.
  for (auto before = view.size() + 1; view.size() != before;) {
    before = view.size();
    view = types::trim_white_space(view);
    while (line_edge(view, true)) {
      view.remove_prefix(1);
    }
    while (line_edge(view, false)) {
      view.remove_suffix(1);
    }
  }
  if (view.empty()) {
    return;
  }
  if (!out.empty()) {
    out += '\n';
  }
  out += view;
}

std::size_t occurrences(std::string_view text, std::string_view word, std::size_t cap) {
  std::size_t count = 0;
  for (auto at = text.find(word); at != std::string_view::npos && count < cap; at = text.find(word, at + word.size())) {
    ++count;
  }
  return count;
}

// The first n characters of UTF-8 text; a broken sequence counts as one character a byte.
std::string first_characters(std::string_view text, std::size_t n) {
  std::size_t at = 0;
  for (std::size_t count = 0; count < n && at < text.size(); ++count) {
    at += std::max<std::size_t>(types::utf8_sequence_length(text, at), 1);
  }
  return std::string(text.substr(0, at));
}

}  // namespace

PageText html_to_text(std::string_view html) {
  // The title is read from the page as received, because the head that usually holds it is among
  // the removed elements.
  PageText page{.title = title_of(html)};
  auto text = without_removed_elements(html);
  replace_tags(text);
  // Entities are decoded after the tags are gone; done earlier, an escaped "&lt;" in the text
  // would turn into "<" and be taken for the start of a tag.
  const auto decoded = readers::decode_html_entities(text);
  page.text.reserve(decoded.size());
  std::string_view rest = decoded;
  std::string scratch;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    auto line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    append_tidy_line(page.text, line, scratch);
  }
  return page;
}

int page_score(std::string_view text) {
  // Each word counts at most 8 times, so repeating one can't raise the score without limit.
  // "Vesting: 12 month cliff, 10% at TGE" gets 3 for vesting and 3 for cliff, passes the second
  // test by its "%", then gains 2 for " tge" and 1 for month: 9.
  const auto lower = types::unicode_lower(text);
  const auto m = [&](std::string_view word) { return static_cast<int>(occurrences(lower, word, 8)); };
  const int base = 3 * m("vesting") + 3 * m("cliff") + 2 * m("unlock");
  if (base == 0) {
    return 0;
  }
  if (lower.find('%') == std::string::npos && lower.find("allocation") == std::string::npos) {
    return 0;
  }
  return base + 2 * (m("tokenomic") + m("allocation") + m(" tge") + m("token generation")) + m("linear") +
         m("month");
}

std::string page_excerpt(std::string_view text) {
  if (text.size() <= excerpt_bytes) {
    return std::string(text);
  }
  std::vector<std::string_view> lines;
  for (std::size_t at = 0;;) {
    const auto end = text.find('\n', at);
    lines.push_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) {
      break;
    }
    at = end + 1;
  }
  std::vector<int> starts(lines.size() + 1, 0);  // +1 where a marked stretch begins, -1 past its end
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const auto lower = types::unicode_lower(lines[index]);
    if (std::ranges::any_of(excerpt_words, [&](std::string_view word) { return lower.find(word) != std::string::npos; })) {
      ++starts[index >= excerpt_context ? index - excerpt_context : 0];
      --starts[std::min(lines.size(), index + excerpt_context + 1)];
    }
  }
  std::string out;
  int open = 0;
  bool previous_marked = false;
  for (std::size_t index = 0; index < lines.size() && out.size() <= excerpt_bytes; ++index) {
    open += starts[index];
    const bool marked = open > 0;
    if (marked) {
      // An ellipsis line stands for the lines skipped; a stretch that starts at the first line has
      // skipped none.
      if (!previous_marked && index > 0) {
        out += "\u2026\n";
      }
      out.append(lines[index]);
      out += '\n';
    }
    previous_marked = marked;
  }
  // The loop tests the size before each line, so the last one may overrun. This cut counts
  // characters, which keeps a multi-byte one whole and lets such text keep more than 30000 bytes.
  return first_characters(out, excerpt_bytes);
}

}  // namespace kestrune::unlock_docs
