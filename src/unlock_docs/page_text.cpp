#include "unlock_docs/page_text.hpp"

#include <algorithm>
#include <cstring>
#include <array>
#include <vector>

#include "net/ascii.hpp"
#include "types/html_text.hpp"
#include "types/news_text.hpp"
#include "types/unicode_case.hpp"
#include "types/utf8.hpp"
#include "types/white_space.hpp"

namespace kestrune::unlock_docs {
namespace {

constexpr std::array<std::string_view, 10> removed_elements{"script", "style",  "noscript", "svg",    "nav",
                                                            "footer", "iframe", "head",     "select", "aside"};
constexpr std::array<std::string_view, 12> inline_tags{"a",    "b",   "i",   "u",     "em",    "span",
                                                       "code", "mark", "sup", "sub", "small", "strong"};
constexpr std::array<std::string_view, 23> block_tags{
    "p",  "li", "tr", "br",  "h1",  "h2",   "h3",    "h4",     "h5",      "h6",      "ul",        "ol",
    "dt", "dd", "hr", "div", "pre", "main", "table", "header", "section", "article", "blockquote"};
constexpr std::array<std::string_view, 9> excerpt_words{"vest",      "cliff",           "unlock", "allocation", "tge",
                                                        "tokenomic", "token generation", "supply", "%"};
constexpr std::size_t excerpt_bytes = 30000;
constexpr std::size_t excerpt_context = 15;

bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view name) {
  return std::ranges::find(list, name) != list.end();
}

// The title from the markup and its ASCII-lower-cased copy, whose positions are the same.
std::string title_of(std::string_view html, std::string_view lower) {
  const auto open = lower.find("<title");
  if (open == std::string_view::npos) {
    return {};
  }
  const auto close_of_open = lower.find('>', open);
  if (close_of_open == std::string_view::npos) {
    return {};
  }
  const auto end = lower.find("</title>", close_of_open + 1);
  if (end == std::string_view::npos) {
    return {};
  }
  return types::decode_html_entities(
      types::trim_white_space(html.substr(close_of_open + 1, end - close_of_open - 1)));
}

// The text with its lower-cased copy; a pass removes the same stretches from both, so the copy is made once.
struct CasedText {
  std::string text;
  std::string lower;
};

// glibc's memmem skips ahead where a search for the first byte would stop at every tag.
std::size_t find_in(std::string_view haystack, std::size_t from, std::string_view needle) {
  if (from >= haystack.size()) {
    return std::string_view::npos;
  }
  const auto* at = static_cast<const char*>(
      ::memmem(haystack.data() + from, haystack.size() - from, needle.data(), needle.size()));
  return at == nullptr ? std::string_view::npos : static_cast<std::size_t>(at - haystack.data());
}

// One pass removing every element of the name with its content, or the rest of the text when it is not closed.
void remove_element(CasedText& cased, std::string_view name) {
  const auto open = "<" + std::string(name);
  const auto close = "</" + std::string(name) + ">";
  const std::string_view lower = cased.lower;
  CasedText out;
  std::size_t copied = 0;
  std::size_t from = 0;
  bool removed = false;
  while (true) {
    const auto at = find_in(lower, from, open);
    if (at == std::string_view::npos) {
      break;
    }
    const auto after = at + open.size();
    const bool counts = after < lower.size() && std::string_view("\t\n\r />").find(lower[after]) != std::string_view::npos;
    if (!counts) {
      from = after;
      continue;
    }
    removed = true;
    out.text.append(cased.text, copied, at - copied);
    out.lower.append(lower.substr(copied, at - copied));
    const auto end = find_in(lower, after, close);
    copied = end == std::string_view::npos ? lower.size() : end + close.size();
    from = copied;
  }
  if (!removed) {
    return;
  }
  out.text.append(cased.text, copied);
  out.lower.append(lower.substr(copied));
  cased = std::move(out);
}

// The tag's name lower-cased into a small buffer; names longer than any listed one come back empty-handed.
std::string_view tag_name(std::string_view tag, std::array<char, 16>& buffer) {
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
    buffer[length++] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return {buffer.data(), length};
}

std::string tags_replaced(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const auto open = text.find('<', at);
    if (open == std::string_view::npos) {
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, open - at));
    const auto close = text.find('>', open);
    const auto tag = text.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);
    at = close == std::string_view::npos ? text.size() : close + 1;
    std::array<char, 16> buffer{};
    const auto name = tag_name(tag, buffer);
    if (listed(inline_tags, name)) {
      continue;
    }
    if (name == "td" || name == "th") {
      if (!tag.starts_with('/') && !out.empty() && out.back() != '\n') {
        out += " | ";
      }
      continue;
    }
    out += listed(block_tags, name) ? '\n' : ' ';
  }
  return out;
}

bool line_edge(std::string_view line, bool front) {
  if (line.empty()) {
    return false;
  }
  const char c = front ? line.front() : line.back();
  return c == '|' || ascii_space(c);
}

// Collapses white space to single spaces, then trims white space and "|" from both ends.
std::string tidy_line(std::string_view line) {
  std::string collapsed;
  collapsed.reserve(line.size());
  bool in_space = false;
  for (const char c : line) {
    if (ascii_space(c)) {
      if (!in_space) {
        collapsed += ' ';
      }
      in_space = true;
    } else {
      collapsed += c;
      in_space = false;
    }
  }
  std::string_view view = collapsed;
  while (true) {
    const auto before = view.size();
    view = types::trim_white_space(view);
    while (line_edge(view, true)) {
      view.remove_prefix(1);
    }
    while (line_edge(view, false)) {
      view.remove_suffix(1);
    }
    if (view.size() == before) {
      return std::string(view);
    }
  }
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
  CasedText cased{std::string(html), net::lower_ascii(html)};
  PageText page{.title = title_of(html, cased.lower)};
  for (const auto name : removed_elements) {
    remove_element(cased, name);
  }
  const auto decoded = types::decode_html_entities(tags_replaced(cased.text));
  std::string_view rest = decoded;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    auto line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    auto tidy = tidy_line(line);
    if (tidy.empty()) {
      continue;
    }
    if (!page.text.empty()) {
      page.text += '\n';
    }
    page.text += tidy;
  }
  return page;
}

int page_score(std::string_view text) {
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
      if (!previous_marked && index > 0) {
        out += "\u2026\n";
      }
      out.append(lines[index]);
      out += '\n';
    }
    previous_marked = marked;
  }
  return first_characters(out, excerpt_bytes);
}

}  // namespace kestrune::unlock_docs
