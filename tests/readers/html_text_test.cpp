/*
 * Checks by table how HTML-laden news text becomes plain text: decoding references, cleaning a
 * whole text and picking its first useful line. The order of steps shows in the results. Cleaning
 * removes markup before it decodes, so escaped tags survive as text, while the first-line function
 * also decodes beforehand, so escaped tags vanish there.
 */
#include "readers/html_text.hpp"

#include <gtest/gtest.h>

namespace kestrune::readers {
namespace {

struct TextCase {
  std::string_view name;
  std::string_view input;
  std::string_view want;
};

// Decoding is one pass whose output is not read again, so "&amp;lt;" stops at "&lt;". A refused
// reference stays as written, and the search goes on right behind its ampersand. Up to nine bytes
// may stand before the semicolon: "#00000065" has nine and decodes, "#000000065" has ten and
// stays.
TEST(DecodeHtmlEntities, Table) {
  const TextCase cases[] = {
      {"no ampersand comes back whole", "plain <b> text", "plain <b> text"},
      {"named references", "&lt;&gt;&amp;&quot;&apos;", "<>&\"'"},
      {"nbsp is a plain space", "a&nbsp;b", "a b"},
      {"decoded ampersand starts no new reference", "&amp;lt;", "&lt;"},
      {"decimal", "&#65;", "A"},
      {"decimal with plus", "&#+65;", "A"},
      {"hex lower x", "&#x41;", "A"},
      {"hex upper X with plus", "&#X+41;", "A"},
      {"hex digits of both cases", "&#x1f680;&#X1F680;", "\U0001F680\U0001F680"},
      {"leading zeros", "&#00000065;", "A"},
      {"zero is a character", std::string_view("&#0;", 4), std::string_view("\0", 1)},
      {"minus refused", "&#-65;", "&#-65;"},
      {"lone plus refused", "&#+;", "&#+;"},
      {"empty number refused", "&#;", "&#;"},
      {"hex without digits refused", "&#x;", "&#x;"},
      {"plus before x refused", "&#+x41;", "&#+x41;"},
      {"surrogate refused", "&#xD800;", "&#xD800;"},
      {"one above the last scalar refused", "&#1114112;", "&#1114112;"},
      {"the last scalar", "&#x10FFFF;", "\U0010FFFF"},
      {"names are lower case only", "&AMP;&Lt;", "&AMP;&Lt;"},
      {"space and a word are no name", "& word;", "& word;"},
      {"unknown name", "&copy;", "&copy;"},
      {"semicolon ten bytes on is reached", "&#000000065;", "&#000000065;"},
      {"nine bytes of name", "&#00000065;x", "Ax"},
      {"semicolon eleven bytes on", "&#0000000065;", "&#0000000065;"},
      {"no semicolon at all", "a & b", "a & b"},
      {"ampersand inside a failed reference is examined", "&x&amp;", "&x&"},
      {"multibyte text between references", "\u00e9&amp;\u00e9", "\u00e9&\u00e9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_html_entities(c.input), c.want);
  }
}

// Each "&" looks for its ";" only within the reference's span, so a page of them is one linear pass.
TEST(DecodeHtmlEntities, ManyAmpersandsWithoutSemicolon) {
  // With 8 MiB of ampersands, a search to the far end from each one would take about 35 trillion
  // steps, so a lost limit shows up as a test that does not finish.
  const std::string ampersands(8 * 1024 * 1024, '&');
  EXPECT_EQ(decode_html_entities(ampersands + ";"), ampersands + ";");
  // Only the last ampersand forms a reference, and it decodes to an ampersand, so the length is 8
  // MiB again.
  EXPECT_EQ(decode_html_entities(ampersands + "amp;"), ampersands.substr(1) + "&");
}

// Markup runs from "<" to the first ">", which is why "a<b <i>>c" keeps the second bracket. Only
// the three exact lower-case break forms turn into a new line; other spellings vanish like any tag
// and join the words around them.
TEST(CleanNewsText, Table) {
  const TextCase cases[] = {
      {"the three break forms", "one<br/>two<br>three<br />four", "one\ntwo\nthree\nfour"},
      {"upper-case break is markup", "one<BR>two", "onetwo"},
      {"space only before the bracket is markup", "one<br >two", "onetwo"},
      {"closing bracket outside markup stays", "a > b", "a > b"},
      {"unclosed markup cuts the text", "kept <b class=", "kept"},
      {"bracket inside markup changes nothing", "a<b <i>>c", "a>c"},
      {"runs of empty lines become one", "a\n\n\n\nb", "a\n\nb"},
      {"empty lines at both ends go", "\n \n a \n\n", "a"},
      {"escaped tags survive as text", "&lt;b&gt;bold&lt;/b&gt;", "<b>bold</b>"},
      {"crlf lines trimmed", " a \r\n b ", "a\nb"},
      {"unicode spaces trimmed", "\u00a0a\u3000", "a"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clean_news_text(c.input), c.want);
  }
}

// The twice-escaped row shows both decodings: "&amp;amp;" becomes "&amp;" before markup is removed
// and "&" after it. Empty lines and the em dash lines are skipped, and an empty result means no
// line was left.
TEST(FirstPlainLine, Table) {
  const TextCase cases[] = {
      {"escaped paragraph", "&lt;p&gt;word&lt;/p&gt;", "word"},
      {"em dash line passed over", "\u2014 by someone\nthe news", "the news"},
      {"white space only", " \n\t \n", ""},
      {"only an em dash and empty lines", "\n\u2014\n\n", ""},
      {"markup and a twice-escaped reference", "<b>A &amp;amp; B</b>", "A & B"},
      {"cdata is markup", "<![CDATA[Big news]]>", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(first_plain_line(c.input), c.want);
  }
}

}  // namespace
}  // namespace kestrune::readers
