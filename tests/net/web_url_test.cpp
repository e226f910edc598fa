#include "net/web_url.hpp"

#include <string_view>

#include <gtest/gtest.h>

namespace kestrune::net {
namespace {

struct UrlCase {
  std::string_view name;
  std::string_view base;  // empty: absolute
  std::string_view input;
  std::string_view href;  // empty: refused
};

const UrlCase url_cases[] = {
    {"plain", "", "https://example.com/a?b#c", "https://example.com/a?b#c"},
    {"scheme and host lower-cased", "", "HTTPS://Example.COM/Docs", "https://example.com/Docs"},
    {"empty path becomes slash", "", "https://example.com", "https://example.com/"},
    {"default port dropped", "", "https://example.com:443/x", "https://example.com/x"},
    {"other port kept", "", "http://example.com:8443/x", "http://example.com:8443/x"},
    {"port out of range", "", "http://example.com:70000/", ""},
    {"port of letters", "", "https://example.com:evil.example/a", ""},
    {"port of a control byte", "", "https://example.com:\x17" "43/a", ""},
    {"link to a port of letters", "https://example.com/", "//docs.example.com:x43/a", ""},
    {"blanks and controls around", "", " \t https://example.com/a \n", "https://example.com/a"},
    {"tab and line feed inside dropped", "", "https://exa\tmple.com/a\nb", "https://example.com/ab"},
    {"backslashes are slashes", "", "https:\\\\example.com\\a\\b", "https://example.com/a/b"},
    {"missing slashes after a special scheme", "", "https:example.com/x", "https://example.com/x"},
    {"dot segments", "", "https://example.com/a/./b/../c", "https://example.com/a/c"},
    {"non-ASCII path percent-encoded", "", "https://example.com/über", "https://example.com/%C3%BCber"},
    {"space in the path", "", "https://example.com/a b", "https://example.com/a%20b"},
    {"IDNA host", "", "https://Bücher.example/", "https://xn--bcher-kva.example/"},
    {"percent-encoded IDNA host", "", "https://b%C3%BCcher.example/", "https://xn--bcher-kva.example/"},
    {"full-width dot maps to a dot", "", "https://example\xEF\xBC\x8E" "com/", "https://example.com/"},
    {"hex IPv4 host", "", "http://0x7f.1/", "http://127.0.0.1/"},
    {"decimal IPv4 host", "", "http://2130706433/", "http://127.0.0.1/"},
    {"IPv4 part too big", "", "http://256.1.1.1/", ""},
    {"IPv6 host kept", "", "http://[::1]:8080/", "http://[::1]:8080/"},
    {"forbidden host byte", "", "https://exa<mple.com/", ""},
    {"no host", "", "https:///", ""},
    {"text without a scheme", "", "just words", ""},
    {"mailto keeps its form", "", "mailto:team@example.com", "mailto:team@example.com"},
    {"relative path", "https://example.com/en/", "docs/tokenomics", "https://example.com/en/docs/tokenomics"},
    {"absolute path", "https://example.com/en/", "/docs/a", "https://example.com/docs/a"},
    {"scheme-relative", "https://example.com/en/", "//docs.example.com/x", "https://docs.example.com/x"},
    {"same special scheme without slashes is relative", "https://example.com/en/", "https:page",
     "https://example.com/en/page"},
    {"parent above the root", "https://example.com/a", "../../x", "https://example.com/x"},
    {"query only", "https://example.com/a?x", "?y", "https://example.com/a?y"},
    {"backslash in a relative path", "https://example.com/en/", "\\docs\\a", "https://example.com/docs/a"},
    {"second hash encoded", "https://example.com/", "/a#b#c", "https://example.com/a#b%23c"},
    {"lone percent encoded", "https://example.com/", "/100%", "https://example.com/100%25"},
};

TEST(WebUrl, ParsesAsABrowserDoes) {
  for (const auto& c : url_cases) {
    SCOPED_TRACE(c.name);
    const auto base = c.base.empty() ? std::expected<WebUrl, std::string>() : parse_web_url(c.base);
    ASSERT_TRUE(base.has_value());
    const auto parsed = c.base.empty() ? parse_web_url(c.input) : parse_web_url(c.input, *base);
    if (c.href.empty()) {
      EXPECT_FALSE(parsed.has_value()) << parsed->href;
      continue;
    }
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(parsed->href, c.href);
  }
}

TEST(WebUrl, Parts) {
  const auto url = parse_web_url("https://Docs.Example.com:8443/a/b?id=3#top");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->host, "docs.example.com");
  EXPECT_EQ(url->port, 8443);
  EXPECT_EQ(url->path, "/a/b");
  EXPECT_EQ(url->query, "id=3");
  EXPECT_EQ(url->fragment, "top");
  EXPECT_EQ(without_fragment(*url).href, "https://docs.example.com:8443/a/b?id=3");
  // Two sites on one host are two origins.
  EXPECT_EQ(url_origin(*url), "https://docs.example.com:8443");
  EXPECT_EQ(url_origin(*parse_web_url("http://docs.example.com:80/")), "http://docs.example.com");
  EXPECT_TRUE(is_web_scheme("wss"));
  EXPECT_FALSE(is_web_scheme("mailto"));
}

TEST(WebUrl, Errors) {
  EXPECT_EQ(parse_web_url("just words").error(), "'just words' is not an absolute address");
  EXPECT_EQ(parse_web_url("https:///").error(), "'https:///' has no host");
  EXPECT_EQ(parse_web_url("http://256.1.1.1/").error(), "host '256.1.1.1' is not an IPv4 address");
  EXPECT_EQ(parse_web_url("https://example.com:x/").error(), "'https://example.com:x/' has a port that is not a number");
  EXPECT_EQ(idna_host("bücher.example").value(), "xn--bcher-kva.example");
}

TEST(WebUrl, InvalidUtf8AndLongInputDoNotBreakIt) {
  EXPECT_FALSE(parse_web_url("https://\xff\xfe.example/").has_value());
  const std::string long_path = "https://example.com/" + std::string(1 << 20, 'a');
  ASSERT_TRUE(parse_web_url(long_path).has_value());
}

}  // namespace
}  // namespace kestrune::net
