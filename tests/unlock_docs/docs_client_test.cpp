/*
 * Drives the documentation client against local fake servers, covering page fetches, CoinGecko
 * queries and robots files. The network overrides are shared by the whole process: the fixture
 * sets them so that test host names lead to the fake, and two tests replace them with an altered
 * copy before making their client. Each call is a coroutine run to its end on the fixture's
 * io_context. Pauses go to a recorder instead of a timer, so the long waits between CoinGecko
 * attempts cost no time and can be compared exactly. Replies are registered by host and path
 * before the client asks for them.
 */
#include "unlock_docs/docs_client.hpp"

#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/json/serialize.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fakes/docs_web_fake.hpp"
#include "fakes/raw_peer.hpp"
#include "support/run_co.hpp"

namespace asio = boost::asio;

namespace kestrune::unlock_docs {
namespace {

using fakes::FakeReply;
using testing::run_co;

constexpr auto site = "foo.example";

// Installs the overrides on construction and clears them on destruction, so that one test's host
// mapping does not leak into the next. The web_ member already exists when the constructor body
// runs, as members are initialised before it.
class DocsClientTest : public ::testing::Test {
protected:
  DocsClientTest() { net::set_net_overrides(web_.overrides()); }
  ~DocsClientTest() override { net::set_net_overrides({}); }

  // Each call builds a fresh client, so tests can mix a normal client with one that has a small
  // body cap or a short time-out.
  DocsClient make_client(DocsClientSettings settings = {}) {
    auto http = net::HttpClient::create({.user_agent = std::string(docs_user_agent)});
    EXPECT_TRUE(http.has_value());
    return DocsClient(std::move(*http), settings,
                      [this](std::chrono::milliseconds pause) -> asio::awaitable<void> {
                        waits_.push_back(pause);
                        co_return;
                      },
                      "https://api.coingecko.com/api/v3");
  }

  // Runs the coroutine to completion and returns its result, so the tests can be written as plain
  // sequential code.
  std::expected<FetchedDoc, std::string> fetch(DocsClient& client, std::string address) {
    return run_co(io_, client.fetch_doc_page(std::move(address)));
  }

  fakes::DocsWebFake web_{{site, "docs.foo.example", "coingecko.com"}};
  // The pauses asked for, in order. A client appends to this list and does not clear it.
  std::vector<std::chrono::milliseconds> waits_;
  asio::io_context io_;
};

struct KindCase {
  std::string_view name;
  std::string content_type;  // empty: no header
  std::string body;
  std::string want;  // "text:<text>", "pdf" or the error
};

// The declared type decides first, ignoring letter case and parameters such as a charset. With no
// type, or with application/octet-stream, the first bytes are consulted: %PDF- makes it a PDF.
// Otherwise a missing type counts as text, while an octet stream is refused with its type in the
// message. The text "a\xff" "b" is in two pieces because b is a hex digit and would be read as
// part of the escape.
TEST_F(DocsClientTest, KindOfContent) {
  const KindCase cases[] = {
      {"html in capitals with a charset", "Text/HTML; Charset=UTF-8", "<p>x</p>", "text:<p>x</p>"},
      {"plain text", "text/plain", "x", "text:x"},
      {"no content type", "", "anything", "text:anything"},
      {"no content type but a PDF", "", "%PDF-1.7 x", "pdf"},
      {"a PDF by its type", "application/pdf", "bytes", "pdf"},
      {"octet stream holding a PDF", "application/octet-stream", "%PDF-1.4", "pdf"},
      {"octet stream holding a ZIP", "application/octet-stream", "PK\x03\x04zip", "not a page (application/octet-stream)"},
      {"a type with a byte above 0x7E counts as none", "text/\xC3\xA9", "x", "text:x"},
      {"invalid UTF-8 replaced", "text/html", "a\xff" "b", "text:a\xEF\xBF\xBD" "b"},
      {"JSON is no page", "application/json", "{}", "not a page (application/json)"},
  };
  auto client = make_client();
  for (std::size_t index = 0; index < std::size(cases); ++index) {
    const auto& c = cases[index];
    SCOPED_TRACE(c.name);
    // A path of its own for each case keeps one case's reply from answering another.
    const auto path = "/kind" + std::to_string(index);
    FakeReply reply{.body = c.body};
    if (!c.content_type.empty()) {
      reply.headers.emplace_back("content-type", c.content_type);
    }
    web_.on(site, path, {reply});
    const auto got = fetch(client, std::string("https://foo.example") + path);
    // The three outcomes, an error, a text page or a PDF, are folded into one string so that a
    // single comparison covers them.
    std::string seen;
    if (!got) {
      seen = got.error();
    } else if (const auto* text = std::get_if<TextPage>(&*got)) {
      seen = "text:" + text->text;
      EXPECT_EQ(text->final_address, "https://foo.example" + path);
    } else {
      seen = "pdf";
      // A PDF must come back byte for byte; the replacement of invalid UTF-8 applies to text only.
      EXPECT_EQ(std::get<PdfFile>(*got).bytes, c.body);
    }
    EXPECT_EQ(seen, c.want);
  }
}

// Both sides of the body cap, with the length stated and with a compressed body whose length is not.
TEST_F(DocsClientTest, BodyCap) {
  // 25 MiB, that is 25 * 1024 * 1024. A body of exactly this size passes and one byte more fails.
  constexpr std::size_t cap = 26214400;
  web_.on(site, "/at", {FakeReply{.body = std::string(cap, 'a')}});
  web_.on(site, "/over", {FakeReply{.body = std::string(cap + 1, 'a')}});
  // A run of 1000 equal letters compresses to far fewer bytes. The refusal of 1001 letters below
  // therefore shows that the cap counts the unpacked size, not the bytes on the wire.
  web_.on(site, "/small-at", {FakeReply{.body = std::string(1000, 'a'), .gzip = true}});
  web_.on(site, "/small-over", {FakeReply{.body = std::string(1001, 'a'), .gzip = true}});
  auto client = make_client();
  const auto at = fetch(client, "https://foo.example/at");
  ASSERT_TRUE(at.has_value()) << at.error();
  EXPECT_EQ(std::get<TextPage>(*at).text.size(), cap);
  EXPECT_EQ(fetch(client, "https://foo.example/over").error(), "too big");
  auto small = make_client({.max_body_bytes = 1000});
  EXPECT_TRUE(fetch(small, "https://foo.example/small-at").has_value());
  EXPECT_EQ(fetch(small, "https://foo.example/small-over").error(), "too big");
}

// Redirect targets may be absolute or relative to the current address, and final_address reports
// where the chain ended. The target is checked again at each hop, so a permitted page cannot lead
// to another scheme or to a refused provider.
TEST_F(DocsClientTest, Redirects) {
  web_.on(site, "/plain", {FakeReply{.status = 301, .headers = {{"location", "https://foo.example/secure"}}}});
  web_.page(site, "/secure", "<p>secure</p>");
  // Builds /hop0 to /hop6, each redirecting to the next, with /hop7 as the page at the end.
  // Starting at /hop1 takes 6 redirects and starting at /hop0 takes 7.
  for (int hop = 0; hop < 7; ++hop) {
    web_.on(site, "/hop" + std::to_string(hop),
            {FakeReply{.status = 302, .headers = {{"location", "/hop" + std::to_string(hop + 1)}}}});
  }
  web_.page(site, "/hop7", "end");
  web_.on(site, "/to-ftp", {FakeReply{.status = 302, .headers = {{"location", "ftp://foo.example/x"}}}});
  web_.on(site, "/to-provider", {FakeReply{.status = 302, .headers = {{"location", "https://www.coingecko.com/x"}}}});
  auto client = make_client();
  const auto secure = fetch(client, "http://foo.example/plain");
  ASSERT_TRUE(secure.has_value()) << secure.error();
  EXPECT_EQ(std::get<TextPage>(*secure).final_address, "https://foo.example/secure");
  // Six redirects are followed, the seventh fails.
  const auto six = fetch(client, "https://foo.example/hop1");
  ASSERT_TRUE(six.has_value()) << six.error();
  EXPECT_EQ(std::get<TextPage>(*six).final_address, "https://foo.example/hop7");
  EXPECT_EQ(fetch(client, "https://foo.example/hop0").error(), "more than 6 redirects");
  EXPECT_EQ(fetch(client, "https://foo.example/to-ftp").error(), "refused to fetch 'ftp://foo.example/x': only http and https");
  EXPECT_EQ(fetch(client, "https://foo.example/to-provider").error(),
            "refused to fetch 'https://www.coingecko.com/x': a third-party data provider");
  EXPECT_EQ(web_.count("coingecko.com", "/x"), 0u);
}

// A page may not send the finder into this machine: a loopback address the override did not map is refused.
TEST_F(DocsClientTest, RedirectToAnUnmappedLoopbackAddressIsRefused) {
  auto overrides = web_.overrides();
  overrides.refuse_unmapped = false;
  net::set_net_overrides(overrides);
  const auto fake_port = overrides.connect_to.at("foo.example:443").substr(10);
  web_.on(site, "/inside",
          {FakeReply{.status = 302, .headers = {{"location", "https://127.0.0.1:" + fake_port + "/secret"}}}});
  auto client = make_client();
  const auto got = fetch(client, "https://foo.example/inside");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "refused to connect to the private address 127.0.0.1");
  EXPECT_EQ(web_.count("127.0.0.1", "/secret"), 0u);
}

// An error status becomes the error text, with the standard reason phrase when there is one; 599
// has none and gets the placeholder.
TEST_F(DocsClientTest, StatusAndStall) {
  web_.on(site, "/gone", {FakeReply{.status = 404, .body = "no"}});
  web_.on(site, "/teapot", {FakeReply{.status = 599}});
  // The delay is far beyond the 300 ms allowed below, so the time-out is certain to come first.
  web_.on(site, "/stall", {FakeReply{.body = "late", .delay = std::chrono::seconds(5)}});
  auto client = make_client();
  EXPECT_EQ(fetch(client, "https://foo.example/gone").error(), "HTTP 404 Not Found");
  EXPECT_EQ(fetch(client, "https://foo.example/teapot").error(), "HTTP 599 <unknown status code>");
  // The whole request's time-out, shortened, ends a server that never answers.
  auto impatient = make_client({.timeout = std::chrono::milliseconds(300)});
  const auto stalled = fetch(impatient, "https://foo.example/stall");
  ASSERT_FALSE(stalled.has_value());
  EXPECT_NE(stalled.error().find("timed out"), std::string::npos) << stalled.error();
}

// Answers cut by hand on the wire, over plain http: a chunked body that arrives chunk by chunk reads whole,
// and a body that stops midway ends at the request's time-out, however much of it came.
TEST_F(DocsClientTest, ChunkedAndStalledBodies) {
  // Each chunk is preceded by its length in hexadecimal: 7 for <p>Vest, 6 for "ing 20" and 5 for
  // %</p>. The cuts fall inside a word and between a number and its percent sign, and the chunk of
  // length 0 ends the body.
  const auto chunked = fakes::RawPeer::http_pieces({
      "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n",
      "7\r\n<p>Vest\r\n",
      "6\r\ning 20\r\n",
      "5\r\n%</p>\r\n0\r\n\r\n",
  });
  // Promises 1000 bytes and sends 17, so the client goes on waiting for the rest.
  const auto stalled = fakes::RawPeer::http_pieces({
      "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 1000\r\n\r\n<p>only the start",
  });
  // One complete chunk without the closing chunk of length 0, so the body has not ended although
  // nothing is cut in half.
  const auto stalled_chunks = fakes::RawPeer::http_pieces({
      "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n<p>ab\r\n",
  });
  // Starts from a copy of the fixture's map, because setting the overrides replaces the former
  // ones. The new keys use port 80, the one plain http connects to.
  auto overrides = web_.overrides();
  overrides.connect_to["chunked.example:80"] = fmt::format("127.0.0.1:{}", chunked.port());
  overrides.connect_to["stalled.example:80"] = fmt::format("127.0.0.1:{}", stalled.port());
  overrides.connect_to["stalled-chunks.example:80"] = fmt::format("127.0.0.1:{}", stalled_chunks.port());
  net::set_net_overrides(overrides);

  auto client = make_client();
  const auto whole = fetch(client, "http://chunked.example/tokenomics");
  ASSERT_TRUE(whole.has_value()) << whole.error();
  EXPECT_EQ(std::get<TextPage>(*whole).text, "<p>Vesting 20%</p>");
  EXPECT_EQ(std::get<TextPage>(*whole).final_address, "http://chunked.example/tokenomics");

  auto impatient = make_client({.timeout = std::chrono::milliseconds(300)});
  for (const auto* address : {"http://stalled.example/", "http://stalled-chunks.example/"}) {
    const auto cut = fetch(impatient, address);
    ASSERT_FALSE(cut.has_value()) << address;
    EXPECT_NE(cut.error().find("timed out"), std::string::npos) << address << ": " << cut.error();
  }
}

// One CoinGecko query: the statuses the fake gives in turn, the pauses the client should ask for,
// and the final outcome.
struct GeckoCase {
  std::string_view name;
  std::vector<int> statuses;
  std::vector<std::chrono::milliseconds> waits;
  std::string want;  // the body or the error
};

// Only status 429 is waited out, with pauses growing by 30 seconds from 65. Three of them in a row
// end in the fixed too-many-requests text. A 500 is returned at once without a pause, even though
// the next reply would have succeeded.
TEST_F(DocsClientTest, CoinGeckoWaitsOutTooManyRequests) {
  using std::chrono::seconds;
  const GeckoCase cases[] = {
      {"answer at once", {200}, {}, "[1]"},
      {"two 429 then an answer", {429, 429, 200}, {seconds(65), seconds(95)}, "[1]"},
      {"three 429", {429, 429, 429}, {seconds(65), seconds(95), seconds(125)}, std::string(too_many_requests_text)},
      {"a server error at once", {500, 200}, {}, "CoinGecko: HTTP 500 Internal Server Error"},
  };
  auto client = make_client();
  for (std::size_t index = 0; index < std::size(cases); ++index) {
    const auto& c = cases[index];
    SCOPED_TRACE(c.name);
    std::vector<FakeReply> replies;
    for (const int status : c.statuses) {
      replies.push_back({.status = status, .body = status == 200 ? "[1]" : "{}"});
    }
    const auto path = "/api/v3/case" + std::to_string(index);
    web_.on(std::string(fakes::coingecko_api_host), path, replies);
    // The list belongs to the fixture and the client serves all the cases, so pauses from the
    // previous case must be dropped first.
    waits_.clear();
    const auto got = run_co(io_, client.coingecko_get("https://api.coingecko.com" + path));
    EXPECT_EQ(got ? boost::json::serialize(*got) : got.error(), c.want);
    EXPECT_EQ(waits_, c.waits);
  }
  EXPECT_EQ(too_many_requests_text.size(), 41u);
  // The path looks like the API's, but the host differs, and the query is refused on that ground.
  EXPECT_EQ(run_co(io_, client.coingecko_get("https://foo.example/api/v3/x")).error(),
            "refused to ask 'https://foo.example/api/v3/x': not CoinGecko's API");
}

// The robots file is fetched once per origin and kept in the cache passed in by the caller. What
// comes back pairs the file's text with the path of the address asked about, so the same rules can
// be applied to different pages.
TEST_F(DocsClientTest, RobotsOncePerOrigin) {
  web_.on(site, "/robots.txt", {FakeReply{.body = "User-agent: *\nDisallow: /private\n"}});
  auto client = make_client();
  RobotsCache cache;
  const auto first = run_co(io_, client.robots_rules_for(cache, *net::parse_web_url("https://foo.example/docs/page?id=3")));
  const auto second = run_co(io_, client.robots_rules_for(cache, *net::parse_web_url("https://foo.example/other")));
  // The query string is part of the path that the rules are matched against.
  EXPECT_EQ(first.path, "/docs/page?id=3");
  EXPECT_EQ(first.text, "User-agent: *\nDisallow: /private\n");
  EXPECT_EQ(second.text, first.text);
  EXPECT_EQ(web_.count(site, "/robots.txt"), 1u);
  // No robots file: no rules, and the origin is not asked again.
  const auto none = run_co(io_, client.robots_rules_for(cache, *net::parse_web_url("https://docs.foo.example/a")));
  // The missing file is remembered too, so this second address on the same origin causes no
  // further request. A subdomain counts as an origin of its own and did not reuse the rules of
  // foo.example.
  run_co(io_, client.robots_rules_for(cache, *net::parse_web_url("https://docs.foo.example/b")));
  EXPECT_EQ(none.text, std::nullopt);
  EXPECT_EQ(web_.count("docs.foo.example", "/robots.txt"), 1u);
}

// Valid text passes unchanged, including the two-byte letter in the last case. Invalid bytes
// become U+FFFD, which is EF BF BD in UTF-8.
TEST(RepairedUtf8, Cases) {
  EXPECT_EQ(repaired_utf8("ok"), "ok");
  // The first two bytes of a three-byte character, cut off. Each byte gets its own replacement
  // character, so two come out and not one for the whole sequence.
  EXPECT_EQ(repaired_utf8("\xE2\x82"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(repaired_utf8("\xC3\xA9"), "\xC3\xA9");
}

}  // namespace
}  // namespace kestrune::unlock_docs
