/*
 * Checks how extract_links turns a page's HTML into a list of absolute addresses with their anchor
 * texts. One table gives each parsing rule a tiny page. Two more tests cover the limit on the
 * text's length and pages built to make a scan slow. Every test parses an address into a base
 * first, because relative values are resolved against it.
 */
#include "unlock_docs/page_links.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace kestrune::unlock_docs {
namespace {

struct LinksCase {
  std::string_view name;
  std::string_view html;
  std::vector<PageLink> links;
};

TEST(ExtractLinks, Cases) {
  // The base ends in a slash, so "docs" joins the folder and gives /en/docs, while
  // "/docs/tokenomics" starts again at the host's root.
  const auto base = net::parse_web_url("https://x.example/en/");
  ASSERT_TRUE(base.has_value());
  const LinksCase cases[] = {
      {"upper-case tag, single-quoted relative value with a fragment, bold inside the text",
       "<A HREF='/docs/tokenomics#vesting'>Token<b>omics</b></A>",
       {{"https://x.example/docs/tokenomics", "Tokenomics"}}},
      {"relative to the page's folder", "<a href=\"docs\">D</a>", {{"https://x.example/en/docs", "D"}}},
      {"abbr and a form feed after <a are no anchors", "<abbr href=\"/a\">x</abbr><a\f href=\"/b\">y</a>", {}},
      {"a tag without > stops the scan", "<a href=\"/a\">A</a><a href=\"/b\"", {{"https://x.example/a", "A"}}},
      {"unquoted value ends at a space", "<a href=/a b>t</a>", {{"https://x.example/a", "t"}}},
      {"unclosed quote runs to the tag's end", "<a href=\"/a b>t</a>", {{"https://x.example/a%20b", "t"}}},
      {"mail and script links dropped", "<a href=\"mailto:a@x.example\">m</a><a href=\"javascript:x()\">j</a>", {}},
      {"a data attribute ending in href counts", "<a data-href=\"/d\">d</a>", {{"https://x.example/d", "d"}}},
      {"no closing tag: empty text", "<a href=\"/a\">open", {{"https://x.example/a", ""}}},
      {"entities decoded and blanks trimmed", "<a href=\" /a?x=1&amp;y=2 \">q</a>", {{"https://x.example/a?x=1&y=2", "q"}}},
      {"an unreadable value is skipped", "<a href=\"http://[bad\">b</a><a href=\"/ok\">o</a>",
       {{"https://x.example/ok", "o"}}},
      {"IDNA host", "<a href=\"https://bücher.example/t\">b</a>", {{"https://xn--bcher-kva.example/t", "b"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole list is compared, so an extra, missing or reordered link fails the case too.
    EXPECT_EQ(extract_links(c.html, *base), c.links);
  }
}

TEST(ExtractLinks, TextCutTo200Characters) {
  const auto base = net::parse_web_url("https://x.example/");
  // The text is 250 characters long, so 50 must go; the anchor itself is kept.
  const std::string html = "<a href=\"/a\">" + std::string(250, 'z') + "</a>";
  const auto links = extract_links(html, *base);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].text, std::string(200, 'z'));
}

// A page of the largest size fetched that is nothing but "<a" must cost one pass, not a pass per tag.
TEST(ExtractLinks, ManyOpenTagsAndBadBytes) {
  const auto base = net::parse_web_url("https://x.example/");
  // 25 MiB with '<' at every even position reads "<a<a<a...": 13,107,200 openings and no '>' at
  // all.
  std::string html(std::size_t{25} << 20, 'a');
  for (std::size_t at = 0; at < html.size(); at += 2) {
    html[at] = '<';
  }
  EXPECT_TRUE(extract_links(html, *base).empty());
  // Neither \xff nor \xfe can occur in UTF-8, yet the link still has to come out once.
  EXPECT_EQ(extract_links("<a href=\"/\xff\">\xfe</a>", *base).size(), 1u);
  // Anchors that never end: each one's text is not sought again to the end of the page.
  std::string unended;
  while (unended.size() < (std::size_t{4} << 20)) {
    // Each piece is 20 bytes, so about 210,000 anchors are opened, and each is dropped for its
    // scheme.
    unended += "<a href=javascript:>";
  }
  EXPECT_TRUE(extract_links(unended, *base).empty());
}

}  // namespace
}  // namespace kestrune::unlock_docs
