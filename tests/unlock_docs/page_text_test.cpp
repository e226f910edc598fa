/*
 * Checks the three steps that judge a fetched page: html_to_text strips markup down to a title and
 * lines of text, page_score rates that text by its vesting words, and page_excerpt shortens a long
 * text to the lines around such words. Tables hold the small cases, and built strings probe sizes
 * and limits.
 */
#include "unlock_docs/page_text.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace kestrune::unlock_docs {
namespace {

TEST(HtmlToText, Cases) {
  // The expected page is the title first, then the text. A title without its closing tag gives an
  // empty title, and its words stay in the text.
  const struct {
    std::string_view name;
    std::string_view html;
    PageText page;
  } cases[] = {
      {"no title element", "<p>x</p>", {"", "x"}},
      {"a title without its end", "<title>T<p>x", {"", "T\nx"}},
      {"a decoded, trimmed title", "<TITLE lang=en>  A &amp; B </title><body>y", {"A & B", "A & B y"}},
      {"an unclosed script removes the rest", "a<p>b<script>var x = '<p>c'", {"", "a\nb"}},
      {"closed scripts and styles go with their content", "a<script src=x>s</script>b<style>c</STYLE>d", {"", "abd"}},
      {"a header element is no head element", "<header>h</header><head><title>t</title></head>x", {"t", "h\nx"}},
      {"a navbar is no nav", "<navbar>n</navbar><nav>m</nav>", {"", "n"}},
      {"three list items are three lines", "<ul><li>a</li><li>b</li><li>c</li></ul>", {"", "a\nb\nc"}},
      {"a table row's cells", "<table><tr><td>a</td><td>b</td><th>c</th></tr></table>", {"", "a | b | c"}},
      {"emphasis inside a word", "un<b>lock</b>ed", {"", "unlocked"}},
      {"another tag between words is a space", "a<img src=x>b", {"", "a b"}},
      {"a > outside a tag stays", "a > b", {"", "a > b"}},
      {"white space collapses and pipes trim", "<p> |  a \t b | </p>", {"", "a b"}},
      {"entities are decoded after the tags", "&lt;p&gt; x&nbsp;&nbsp;y", {"", "<p> x y"}},
      {"carriage returns end no line", "a\r\nb", {"", "a\nb"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(html_to_text(c.html), c.page) << c.name;
  }
}

TEST(HtmlToText, HostileMarkupInLinearTime) {
  std::string anchors;
  // Adds two bytes 13,107,200 times, which makes 25 MiB of tags that never close; nothing of them
  // may reach the text.
  for (int index = 0; index < 25 * 1024 * 1024 / 2; ++index) {
    anchors += "<a";
  }
  EXPECT_EQ(html_to_text(anchors).text, "");
  const std::string line(10 * 1024 * 1024, 'x');
  EXPECT_EQ(html_to_text(line).text.size(), line.size());
  // Bytes that are not valid UTF-8 pass through unchanged, and only the <p> between them turns
  // into a line end.
  EXPECT_EQ(html_to_text("\xff\xfe<p>\xc3(</p>").text, "\xff\xfe\n\xc3(");
}

TEST(PageScore, Cases) {
  // A vesting word scores only when the text also has a percent sign or "allocation": "a cliff"
  // gives 0, "a cliff of 10%" gives 3.
  const struct {
    std::string_view name;
    std::string text;
    int score;
  } cases[] = {
      {"cliff once with a percent sign", "a cliff of 10%", 3},
      {"cliff without percent or allocation", "a cliff", 0},
      {"ten vesting and allocation once", std::string(10, ' ') + [] {
         std::string s;
         for (int i = 0; i < 10; ++i) s += "vesting ";
         return s + "allocation";
       }(), 26},
      {"nothing to vest", "allocation 50%", 0},
      {"tge at the start is not counted", "tge unlock 5% tge", 2 + 2},
      {"Unicode lower-casing", "VESTING İ 5%", 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(page_score(c.text), c.score) << c.name;
  }
}

TEST(PageExcerpt, Cases) {
  // 30000 characters is the longest text that comes back whole.
  const std::string short_text(30000, 'a');
  EXPECT_EQ(page_excerpt(short_text), short_text);

  std::vector<std::string> lines(300, std::string(99, 'x'));
  // 50 + 7 + 42 is 99 again, so the line with the match is as long as the others.
  lines[100] = std::string(50, 'x') + "vesting" + std::string(42, 'x');
  std::string text;
  for (const auto& line : lines) {
    text += line + "\n";
  }
  // 300 lines of 100 bytes make 30000; one more byte pushes the text just over the limit.
  text.resize(30001, 'y');
  std::string expected = "\u2026\n";
  for (int index = 85; index <= 115; ++index) {
    expected += lines[index] + "\n";
  }
  EXPECT_EQ(page_excerpt(text), expected);

  // A text that is too long and has no vesting word leaves nothing to quote.
  EXPECT_EQ(page_excerpt(std::string(40000, 'z')), "");
}

}  // namespace
}  // namespace kestrune::unlock_docs
