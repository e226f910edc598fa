/*
 * Checks the rules that decide which links are worth following: how promising a link looks, which
 * site a host belongs to, whether a document is the project's own, and whether robots.txt lets the
 * finder fetch a path. The functions are called directly with text, with no web or state behind
 * them. Most tests are tables in which neighbouring rows differ in one detail, so that a failing
 * row points to the rule that broke.
 */
#include "unlock_docs/link_rules.hpp"

#include <set>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "net/web_url.hpp"

namespace kestrune::unlock_docs {
namespace {

// The address and the link text both add to the score, and case does not matter: "/token" alone
// gives 2, while "TOKEN" in a text counts as well. An image scores 0 even with a promising text,
// and neither the capitals of its extension nor the query after it hide that.
TEST(LinkScore, Cases) {
  const struct {
    std::string_view address;
    std::string_view text;
    int score;
  } cases[] = {
      {"https://x.example/img/logo.PNG?v=2", "Tokenomics", 0},
      {"https://x.example/tokenomics", "Vesting", 22},
      {"https://x.example/docs/", "Login", 0},
      {"https://x.example/token", "", 2},
      {"https://x.example/whitepaper.pdf", "", 5},
      {"https://x.example/unlocks", "Token supply", 14},
      {"https://x.example/a", "Distribution of the TOKEN model", 12},
      {"https://docs.x.example/tokenomics/vesting-schedule", "Allocation", 33},
      {"https://x.example/blog", "News", 0},
      {"mailto:team@x.example", "Contact", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(link_score(c.address, c.text), c.score) << c.address << " " << c.text;
  }
}

// The bonus is for links that name this coin's token. "$ABC" must stand as a whole, so "$ABCD"
// does not count for ABC. In the path, "token" or "tokens" must be a word of its own: "the-token"
// qualifies, "tokenomics" does not. An address that cannot be parsed gets 0.
TEST(TokenLinkBonus, Cases) {
  EXPECT_EQ(token_link_bonus("https://x.example/a", "Read about $ABC", "ABC"), 8);
  EXPECT_EQ(token_link_bonus("https://x.example/a", "Read about $ABCD", "ABC"), 0);
  EXPECT_EQ(token_link_bonus("https://x.example/the-token/", "", "ABC"), 8);
  EXPECT_EQ(token_link_bonus("https://x.example/Tokens", "", "ABC"), 8);
  EXPECT_EQ(token_link_bonus("https://x.example/tokenomics", "", "ABC"), 0);
  EXPECT_EQ(token_link_bonus("http://[bad", "", "ABC"), 0);
}

TEST(SiteKey, Cases) {
  const struct {
    std::string_view host;
    std::string_view key;
  } cases[] = {
      {"www.docs.example.co.uk", "example.co.uk"},
      {"app.example.io", "example.io"},
      {"localhost", "localhost"},
      {"www.www.example.com", "example.com"},
      {"WWW.docs.example.com", "example.com"},
      {"WWW.example.com", "example.com"},
      {"Docs.Example.COM", "example.com"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(site_key(c.host), c.key) << c.host;
  }
}

TEST(HostMatches, Cases) {
  EXPECT_TRUE(host_matches("gitbook.io", "gitbook.io"));
  EXPECT_TRUE(host_matches("abc.gitbook.io", "gitbook.io"));
  // The ending alone is not enough: a dot must come before it, or a foreign host could pass as a
  // subdomain.
  EXPECT_FALSE(host_matches("notgitbook.io", "gitbook.io"));
  EXPECT_FALSE(host_matches("io", "gitbook.io"));
}

// A document counts when it lies on an own site or a documentation platform, or when its file name
// carries the ticker or the coin's name. An audit report is refused even on an own site. A ticker
// needs at least three bytes, since two letters turn up in too many file names.
TEST(IsProjectLink, Cases) {
  // Holds site keys, not full hosts: docs.foo.example is found here as foo.example.
  const std::set<std::string, std::less<>> own{"foo.example"};
  const struct {
    std::string_view name;
    std::string_view address;
    std::string_view coin;
    std::string_view coin_name;
    bool project;
  } cases[] = {
      {"on an own site", "https://docs.foo.example/paper.pdf", "FOO", "Foo", true},
      {"an audit report on an own site", "https://foo.example/audits/report.pdf", "FOO", "Foo", false},
      {"named after the ticker elsewhere", "https://cdn.other.example/files/abc-whitepaper.pdf", "ABC", "Alpha", true},
      {"a ticker of two bytes does not name it", "https://cdn.other.example/files/ab-paper.pdf", "AB", "Alpha", false},
      {"named after the name without its blanks", "https://cdn.other.example/SuperCoin.pdf", "SC", "Super Coin", true},
      {"a name shorter than four characters", "https://cdn.other.example/abc.pdf", "X", "A b-c", false},
      {"on a documentation platform", "https://foo.gitbook.io/paper.pdf", "FOO", "Foo", true},
      {"elsewhere and unnamed", "https://cdn.other.example/paper.pdf", "FOO", "Foo", false},
      {"the folder part does not name it", "https://cdn.other.example/abc/paper.pdf", "ABC", "Alpha", false},
      {"not an address", "no address", "FOO", "Foo", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_project_link(c.address, own, c.coin, c.coin_name), c.project);
  }
}

// An address typed in Unicode and its IDNA form are one host.
TEST(HostMatches, UnicodeHostMatchesItsAsciiForm) {
  // Parsing turns the host into its ASCII form, so the comparisons below never see the ü.
  const auto url = net::parse_web_url("https://docs.bücher.example/a");
  ASSERT_TRUE(url.has_value());
  EXPECT_TRUE(host_matches(url->host, "xn--bcher-kva.example"));
  const std::set<std::string, std::less<>> own{"xn--bcher-kva.example"};
  // The ticker X is too short to name the file, so only the own site can make this true.
  EXPECT_TRUE(is_project_link("https://www.bücher.example/paper.pdf", own, "X", ""));
}

TEST(RobotsAllows, Cases) {
  const struct {
    std::string_view name;
    std::string_view robots;
    std::string_view path;
    bool allowed;
  } cases[] = {
      {"empty text", "", "/a", true},
      {"the longer allow wins", "User-agent: *\nDisallow: /\nAllow: /docs/\n", "/docs/a", true},
      {"the root disallow holds elsewhere", "User-agent: *\nDisallow: /\nAllow: /docs/\n", "/blog", false},
      {"our own group replaces the star groups", "User-agent: *\nDisallow: /\n\nUser-agent: Kestrune-bot\nAllow: /x\n",
       "/blog", true},
      {"an anchored pattern", "User-agent: *\nDisallow: /*.pdf$\n", "/a/b.pdf", false},
      {"the query is part of the path", "User-agent: *\nDisallow: /*.pdf$\n", "/a/b.pdf?x", true},
      {"an anchored pattern needs the end", "User-agent: *\nDisallow: /*.pdf$\n", "/a/b.pdfs", true},
      {"agents in a run share a group", "User-agent: a\nUser-agent: *\nDisallow: /p\n", "/p", false},
      {"another key ends the run", "User-agent: a\nCrawl-delay: 1\nUser-agent: *\nDisallow: /p\n", "/p", false},
      {"an empty disallow adds nothing", "User-agent: *\nDisallow:\n", "/p", true},
      {"a rule before any group is dropped", "Disallow: /\nUser-agent: *\n", "/p", true},
      {"comments and carriage returns", "User-agent: * # all\r\nDisallow: /p # no\r\n", "/p/q", false},
      {"equal lengths: allow beats disallow", "User-agent: *\nDisallow: /p\nAllow: /p\n", "/p", true},
      {"no group for us or all", "User-agent: other\nDisallow: /\n", "/p", true},
      {"a trailing star keeps an anchored match", "User-agent: *\nDisallow: /a*$\n", "/abc", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(robots_allows(c.robots, c.path), c.allowed) << c.name;
  }
}

}  // namespace
}  // namespace kestrune::unlock_docs
