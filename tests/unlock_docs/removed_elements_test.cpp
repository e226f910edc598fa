/*
 * Checks without_removed_elements, which cuts ten kinds of element and their content out of a
 * page, against a slow but plain model of the same rule. The model removes one kind after another,
 * each from what the earlier kinds left, so a cut can join two halves into a new tag. A table
 * fixes the expected texts for both, and random markup then compares the two with each other.
 */
#include "unlock_docs/removed_elements.hpp"

#include <array>
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "net/ascii.hpp"

namespace kestrune::unlock_docs {
namespace {

// The rule read plainly: one search pass per kind over what the kinds before it left.
std::string reference(std::string_view html) {
  // The order is part of the rule: a tag joined by removing a script is seen by the kinds after
  // it, never by script's own finished pass.
  constexpr std::array<std::string_view, 10> names{"script", "style",  "noscript", "svg",    "nav",
                                                   "footer", "iframe", "head",     "select", "aside"};
  std::string text(html);
  for (const auto name : names) {
    // Lower-casing ASCII keeps the length, so positions found in the copy also hold in text. It is
    // done anew for each kind because the pass before changed text.
    const auto lower = net::lower_ascii(text);
    const auto open = "<" + std::string(name);
    const auto close = "</" + std::string(name) + ">";
    std::string out;
    std::size_t copied = 0;
    for (std::size_t from = 0;;) {
      const auto at = lower.find(open, from);
      if (at == std::string::npos) {
        break;
      }
      const auto after = at + open.size();
      // The name must be followed by a blank, a slash or '>'. In "<navbar>" the next character is
      // 'b', so the search goes on behind "<nav"; a name at the very end of the page is no tag
      // either.
      if (after >= lower.size() || std::string_view("\t\n\r />").find(lower[after]) == std::string_view::npos) {
        from = after;
        continue;
      }
      out.append(text, copied, at - copied);
      // Without a closing tag copied becomes the page's length, so the rest is dropped and the
      // next search finds nothing.
      const auto end = lower.find(close, after);
      copied = end == std::string::npos ? lower.size() : end + close.size();
      from = copied;
    }
    out.append(text, copied);
    text = std::move(out);
  }
  return text;
}

TEST(WithoutRemovedElements, Cases) {
  // In the nesting case the script pass leaves "<nav>ad"; the nav has then lost its closing tag
  // and takes everything.
  const struct {
    std::string_view name;
    std::string_view html;
    std::string_view text;
  } cases[] = {
      {"each kind with its content, in any case", "a<SCRIPT>x</script>b<nav class=m>y</NAV>c<svg/>z</svg>d", "abcd"},
      {"an unclosed element takes the rest", "a<style>b", "a"},
      {"names that only begin like a kind stay", "<navbar>a</navbar><header>b", "<navbar>a</navbar><header>b"},
      {"a closing tag with a space is no closing tag", "a<nav>b</nav >c", "a"},
      {"an earlier kind goes first, whatever the nesting", "<nav>a<script>b</nav>c</script>d", ""},
      {"a tag spelled across a removed script counts for a later kind", "a<sty<script></script>le>b</style>c",
       "ac"},
      {"a closing tag spelled across one too", "a<nav>b</na<script>x</script>v>c", "ac"},
      {"a name's end found only after the removal", "a<nav<script></script>>b</nav>c", "ac"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(without_removed_elements(c.html), c.text) << c.name;
    // The model has to pass the same table, as the random test relies on it.
    EXPECT_EQ(reference(c.html), c.text) << c.name;
  }
}

// Pieces that put tags, their halves and the removals' joins next to each other.
TEST(WithoutRemovedElements, SameAsThePlainPassesOnRandomMarkup) {
  constexpr std::array<std::string_view, 39> pieces{
      "<script>", "</script>", "<sCript", "</scr",    "ipt>",        "<sty",      "le>",      "</style>",
      "<nav",     ">",         " ",       "/",        "<",           "</",        "x",        "nav>",
      "<head ",   "</head>",   "he",      "ad>",      "<noscript>",  "</noscript>", "no",     "script",
      "<svg/",    "</svg>",    "<aside>", "</aside>", "<select\t",   "</select>", "<footer>", "</footer>",
      "<iframe>", "</iframe>", "s",       "t",        "y",           "l",         "e"};
  // A fixed seed gives the same 20000 pages, of 0 to 15 pieces each, on every run.
  std::mt19937 random(20261219);
  for (int round = 0; round < 20000; ++round) {
    std::string html;
    for (auto count = random() % 16; count > 0; --count) {
      html += pieces[random() % pieces.size()];
    }
    ASSERT_EQ(without_removed_elements(html), reference(html)) << html;
  }
}

}  // namespace
}  // namespace kestrune::unlock_docs
