#include "unlock_docs/removed_elements.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "net/ascii.hpp"

namespace kestrune::unlock_docs {
namespace {

constexpr std::array<std::string_view, 10> kinds{"script", "style",  "noscript", "svg",    "nav",
                                                 "footer", "iframe", "head",     "select", "aside"};
constexpr std::size_t longest_mark = 11;  // "</noscript>"

// A tag that opens or closes an element of one kind: [begin, end) in the page, from its "<" through the ">" of a
// closing tag or the character after an opening tag's name.
struct Mark {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::uint8_t kind = 0;
  bool closing = false;
};

struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
};

bool ends_opening_name(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '/' || c == '>'; }

// The mark's kind, whether it closes, and its length, for bytes that start with "<".
struct Found {
  std::uint8_t kind = 0;
  bool closing = false;
  std::size_t length = 0;
};

// Most tags of a page are of other names: their first letter turns them away before any name is compared.
bool starts_a_kind(char c) {
  const char lower = net::lower_ascii(c);
  return lower == 's' || lower == 'n' || lower == 'f' || lower == 'i' || lower == 'h' || lower == 'a';
}

std::optional<Found> mark_at(std::string_view bytes) {
  const bool closing = bytes.size() > 1 && bytes[1] == '/';
  const std::size_t name_at = closing ? 2 : 1;
  if (bytes.size() <= name_at || !starts_a_kind(bytes[name_at])) {
    return std::nullopt;
  }
  for (std::size_t kind = 0; kind < kinds.size(); ++kind) {
    const auto name = kinds[kind];
    if (bytes.size() <= name_at + name.size() || net::lower_ascii(bytes[name_at]) != name.front()) {
      continue;
    }
    if (!net::equals_lower_ascii(name, bytes.substr(name_at, name.size()))) {
      continue;
    }
    const char next = bytes[name_at + name.size()];
    if (closing ? next == '>' : ends_opening_name(next)) {
      return Found{static_cast<std::uint8_t>(kind), closing, name_at + name.size() + 1};
    }
  }
  return std::nullopt;
}

std::vector<Mark> marks_of(std::string_view html) {
  std::vector<Mark> marks;
  const char* data = html.data();
  for (const char* at = data; (at = static_cast<const char*>(
                                   std::memchr(at, '<', html.size() - static_cast<std::size_t>(at - data)))) != nullptr;
       ++at) {
    const auto begin = static_cast<std::size_t>(at - data);
    if (const auto found = mark_at(html.substr(begin, longest_mark))) {
      marks.push_back({begin, begin + found->length, found->kind, found->closing});
    }
  }
  return marks;
}

// One kind's pass: every opening mark of it up to its next closing mark, else to the end; the marks left over.
std::vector<Span> removals_of(std::uint8_t kind, std::size_t size, std::vector<Mark>& marks) {
  std::vector<Span> removed;
  std::vector<Mark> left;
  for (std::size_t index = 0; index < marks.size();) {
    const auto& mark = marks[index];
    if (mark.kind != kind || mark.closing) {
      left.push_back(mark);
      ++index;
      continue;
    }
    auto close = index + 1;
    while (close < marks.size() && !(marks[close].kind == kind && marks[close].closing)) {
      ++close;
    }
    removed.push_back({mark.begin, close == marks.size() ? size : marks[close].end});
    index = close + 1;
  }
  if (!removed.empty()) {
    marks = std::move(left);
  }
  return removed;
}

std::vector<Span> without(const std::vector<Span>& kept, const std::vector<Span>& removed) {
  std::vector<Span> out;
  std::size_t cut = 0;
  for (auto span : kept) {
    while (cut < removed.size() && removed[cut].end <= span.begin) {
      ++cut;
    }
    for (auto next = cut; next < removed.size() && removed[next].begin < span.end; ++next) {
      if (removed[next].begin > span.begin) {
        out.push_back({span.begin, removed[next].begin});
      }
      span.begin = std::max(span.begin, removed[next].end);
    }
    if (span.begin < span.end) {
      out.push_back(span);
    }
  }
  return out;
}

// A removal joins the text on its two sides, where a tag of a later kind may now be spelled across the join:
// the marks that start within the few kept bytes before the join and reach past it.
void marks_across(std::string_view html, const std::vector<Span>& kept, std::size_t right, std::vector<Mark>& out) {
  if (right == 0 || right == kept.size()) {
    return;
  }
  constexpr std::size_t reach = longest_mark - 1;
  std::array<std::size_t, 2 * reach> offsets{};  // of the gathered bytes: before the join backwards, then after
  std::size_t before = 0;
  for (auto index = right; index-- > 0 && before < reach;) {
    for (auto at = kept[index].end; at-- > kept[index].begin && before < reach;) {
      offsets[before++] = at;
    }
  }
  std::reverse(offsets.begin(), offsets.begin() + static_cast<std::ptrdiff_t>(before));
  auto size = before;
  for (auto index = right; index < kept.size() && size < before + reach; ++index) {
    for (auto at = kept[index].begin; at < kept[index].end && size < before + reach; ++at) {
      offsets[size++] = at;
    }
  }
  std::array<char, 2 * reach> bytes{};
  for (std::size_t index = 0; index < size; ++index) {
    bytes[index] = html[offsets[index]];
  }
  for (std::size_t start = 0; start < before; ++start) {
    if (bytes[start] != '<') {
      continue;
    }
    const auto found = mark_at(std::string_view(bytes.data() + start, size - start));
    if (found && start + found->length > before) {
      out.push_back({offsets[start], offsets[start + found->length - 1] + 1, found->kind, found->closing});
    }
  }
}

}  // namespace

std::string without_removed_elements(std::string_view html) {
  auto marks = marks_of(html);
  std::vector<Span> kept{{0, html.size()}};
  for (std::uint8_t kind = 0; kind < kinds.size(); ++kind) {
    const auto removed = removals_of(kind, html.size(), marks);
    if (removed.empty()) {
      continue;
    }
    kept = without(kept, removed);
    std::vector<Mark> fresh;
    std::size_t right = 0;
    for (const auto& cut : removed) {
      while (right < kept.size() && kept[right].begin < cut.end) {
        ++right;
      }
      marks_across(html, kept, right, fresh);
    }
    if (fresh.empty()) {
      continue;
    }
    std::ranges::sort(fresh, {}, &Mark::begin);
    std::vector<Mark> merged;
    merged.reserve(marks.size() + fresh.size());
    std::ranges::merge(marks, fresh, std::back_inserter(merged), {}, &Mark::begin, &Mark::begin);
    const auto [first, last] = std::ranges::unique(merged, {}, &Mark::begin);
    merged.erase(first, last);
    marks = std::move(merged);
  }
  std::string out;
  std::size_t size = 0;
  for (const auto& span : kept) {
    size += span.end - span.begin;
  }
  out.reserve(size);
  for (const auto& span : kept) {
    out.append(html.substr(span.begin, span.end - span.begin));
  }
  return out;
}

}  // namespace kestrune::unlock_docs
