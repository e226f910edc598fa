#include "unlock_docs/page_links.hpp"

#include "net/ascii.hpp"
#include "readers/html_text.hpp"
#include "readers/news_text.hpp"
#include "types/white_space.hpp"

namespace kestrune::unlock_docs {
namespace {

bool is_tag_gap(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// The href value as written: quoted to its closing quote, else to the first space; the tag's end stops both.
std::string_view href_value(std::string_view tag_rest) {
  if (!tag_rest.empty() && (tag_rest.front() == '"' || tag_rest.front() == '\'')) {
    const auto inner = tag_rest.substr(1);
    return inner.substr(0, inner.find(tag_rest.front()));
  }
  return tag_rest.substr(0, tag_rest.find(' '));
}

}  // namespace

std::vector<PageLink> extract_links(std::string_view html, const net::WebUrl& base) {
  const auto lower = net::lower_ascii(html);
  const std::string_view copy(lower);
  std::vector<PageLink> links;
  // The first "</a>" after the last anchor looked at: anchors without one do not search the rest of the page
  // again, so a page of them is read in linear time.
  std::size_t next_text_end = 0;
  for (std::size_t at = 0;;) {
    const auto open = copy.find("<a", at);
    if (open == std::string_view::npos) {
      break;
    }
    if (open + 2 >= copy.size() || !is_tag_gap(copy[open + 2])) {
      at = open + 2;
      continue;
    }
    const auto close = copy.find('>', open);
    if (close == std::string_view::npos) {
      break;
    }
    at = close + 1;
    const auto href = copy.substr(open, close - open).find("href=");
    if (href == std::string_view::npos) {
      continue;
    }
    const auto value_start = open + href + 5;
    const auto value = href_value(html.substr(value_start, close - value_start));
    if (next_text_end != std::string_view::npos && next_text_end <= close) {
      next_text_end = copy.find("</a>", close + 1);
    }
    const auto text_end = next_text_end;
    const auto text = text_end == std::string_view::npos
                          ? std::string()
                          : std::string(readers::first_chars(
                                readers::clean_news_text(html.substr(close + 1, text_end - close - 1)), anchor_text_chars));
    const auto decoded = readers::decode_html_entities(value);
    const auto resolved = net::parse_web_url(types::trim_white_space(decoded), base);
    if (!resolved || (resolved->scheme != "http" && resolved->scheme != "https")) {
      continue;
    }
    links.push_back({net::without_fragment(*resolved).href, text});
  }
  return links;
}

}  // namespace kestrune::unlock_docs
