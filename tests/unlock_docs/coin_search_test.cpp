/*
 * Runs the document search for one coin against a fake web, and checks which links it follows,
 * which pages it keeps and what it writes to the inbox. A test seeds the coin and the fake pages,
 * runs the search, then reads the outcome, the coin record the search changed, the recorded pauses
 * and the fetch counts. The clock stands still and pauses are only noted down, so no real time
 * passes. The last test covers merging search results into a record that changed in the meantime.
 */
#include "unlock_docs/coin_search.hpp"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fakes/docs_web_fake.hpp"
#include "support/run_co.hpp"
#include "support/temp_dir.hpp"
#include "types/clock.hpp"

namespace asio = boost::asio;

namespace kestrune::unlock_docs {
namespace {

using fakes::FakeReply;
using std::chrono::milliseconds;
using testing::run_co;

constexpr std::int64_t now_ms = 1'740'787'200'000;  // 1 March 2025
constexpr std::string_view details_path = "/api/v3/coins/foo-protocol";
// Scores 20: vesting, cliff and unlock words beside "%" and "allocation".
constexpr std::string_view vesting_text =
    "Vesting: 20% at TGE, cliff 12 months, then linear vesting. Unlock monthly. Tokenomics allocation table.";

// Only the title and the extra markup vary. Two pages made here share the same paragraph, which
// the crawl test uses to produce a repeated text.
std::string vesting_page(std::string_view title, std::string_view extra = "") {
  return fmt::format("<html><head><title>{}</title></head><body><p>{}</p>{}</body></html>", title, vesting_text, extra);
}

// Both arguments are raw JSON: the homepage is the inside of an array, quotes and commas included,
// and the whitepaper is a complete value. Doubled braces are literal ones in the format string.
std::string details(std::string_view homepage, std::string_view whitepaper = "\"\"") {
  return fmt::format(R"({{"id":"foo-protocol","links":{{"homepage":[{}],"whitepaper":{}}}}})", homepage, whitepaper);
}

// A missing file gives an empty text, so a check on its content fails without an exception.
std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class CoinSearchTest : public ::testing::Test {
protected:
  CoinSearchTest() {
    // The fake web is installed before the client is created and removed after the client is gone,
    // so the client never exists without it.
    net::set_net_overrides(web_.overrides());
    auto http = net::HttpClient::create({.user_agent = std::string(docs_user_agent)});
    client_ = std::make_unique<DocsClient>(std::move(*http), DocsClientSettings{},
                                           [this](milliseconds pause) -> asio::awaitable<void> {
                                             // Notes the requested pause and returns at once.
                                             // Tests read the list to see which pauses were asked
                                             // for and in what order.
                                             waits_.push_back(pause);
                                             co_return;
                                           },
                                           "https://api.coingecko.com/api/v3");
    coin_.coin = "FOO";
    coin_.name = "Foo Protocol";
    coin_.gecko = "foo-protocol";
  }
  ~CoinSearchTest() override {
    client_.reset();
    net::set_net_overrides({});
  }

  // Changes coin_ in place and keeps robots answers in robots_. A test that searches again passes
  // a new cache to start without the remembered rules.
  SearchOutcome search() {
    return run_co(io_, search_coin_docs(coin_, robots_, *client_, clock_, inbox()));
  }
  // A subfolder of the temporary folder, so a file that escaped through "../" would still land
  // where a test can look for it.
  std::filesystem::path inbox() const { return folder_.path() / "inbox"; }
  std::size_t page_fetches() const {
    std::size_t count = 0;
    for (const auto& target : web_.targets()) {
      // Leaves out robots.txt and CoinGecko requests. What remains, PDFs included, is what the
      // fetch limit and the page pause apply to.
      count += target.find("/robots.txt") == std::string::npos && !target.starts_with("api.coingecko.com") ? 1 : 0;
    }
    return count;
  }

  fakes::DocsWebFake web_{{"foo.example", "www.foo.example", "docs.foo.example", "other.example", "medium.com",
                           "cdn.other.example"}};
  kestrune::testing::TempDir folder_;
  types::ManualClock clock_{now_ms};
  std::vector<milliseconds> waits_;
  asio::io_context io_;
  std::unique_ptr<DocsClient> client_;
  RobotsCache robots_;
  DocCoin coin_;
};

TEST_F(CoinSearchTest, LinksFromTheDetails) {
  // Of the four addresses only one survives: the empty text, the ftp address and the ipfs
  // whitepaper are dropped, and the spaces around the https address are trimmed.
  web_.on("api.coingecko.com", std::string(details_path),
          {FakeReply{.body = details(R"("", " https://foo.example/ ", "ftp://foo.example/")", R"("ipfs://abc")")}});
  search();
  EXPECT_EQ(coin_.links, std::vector<std::string>{"https://foo.example/"});
  EXPECT_EQ(coin_.links_at, now_ms);
  ASSERT_FALSE(waits_.empty());
  EXPECT_EQ(waits_.front(), details_pause);
  const auto targets = web_.targets();
  EXPECT_EQ(targets.front(),
            "api.coingecko.com/api/v3/coins/foo-protocol?localization=false&tickers=false&market_data=false"
            "&community_data=false&developer_data=false&sparkline=false");
}

TEST_F(CoinSearchTest, AtMostFourLinksAndNoRepeats) {
  // The repeated address takes no slot. Of five different links a, b, c and d fill the four
  // places, and e is left out.
  web_.on("api.coingecko.com", std::string(details_path),
          {FakeReply{.body = details(R"("https://a.example/","https://a.example/","https://b.example/",)"
                                     R"("https://c.example/","https://d.example/","https://e.example/")")}});
  search();
  EXPECT_EQ(coin_.links, (std::vector<std::string>{"https://a.example/", "https://b.example/", "https://c.example/",
                                                   "https://d.example/"}));
}

TEST_F(CoinSearchTest, RecentLinksAreReused) {
  coin_.links = {"https://foo.example/"};
  // The LL suffix matters: 29 days are 2,505,600,000 ms, more than a 32-bit int can hold.
  coin_.links_at = now_ms - 29LL * 86'400'000;
  search();
  EXPECT_EQ(web_.count("api.coingecko.com", std::string(details_path)), 0u);
  // No request to CoinGecko was made, so its pause must be absent too.
  EXPECT_TRUE(std::ranges::find(waits_, details_pause) == waits_.end());
}

TEST_F(CoinSearchTest, FailedDetailsWithoutPagesIsNoLinks) {
  web_.on("api.coingecko.com", std::string(details_path), {FakeReply{.status = 500}});
  EXPECT_EQ(search(), SearchOutcome{});
  EXPECT_EQ(coin_.stage, "no_links");
  // The coin ends as "no_links", and the note keeps the reason the details could not be had.
  EXPECT_EQ(coin_.note, "CoinGecko: HTTP 500 Internal Server Error");
}

// The crawl follows the well-scored links, fetches an address once whatever its trailing "/", keeps one page of
// texts that repeat and writes the bundle.
TEST_F(CoinSearchTest, CrawlKeepsTheBestPagesAndWritesTheBundle) {
  // Links dated now count as recent, so the search goes straight to the site without asking
  // CoinGecko. Most tests below start this way.
  coin_.links = {"https://foo.example/"};
  coin_.links_at = now_ms;
  web_.page("foo.example", "/",
            "<a href=\"/tokenomics/\">Tokenomics</a><a href=\"/tokenomics\">Tokenomics</a>"
            "<a href=\"/vesting\">Vesting</a><a href=\"https://other.example/vesting\">Vesting elsewhere</a>"
            "<a href=\"/about\">About us</a>");
  web_.page("foo.example", "/tokenomics", vesting_page("The \"FOO\" token"));
  // Has another title but the same text as the tokenomics page, so only one of the two may be
  // kept.
  web_.page("foo.example", "/vesting", vesting_page("Same text"));
  const auto outcome = search();
  EXPECT_EQ(outcome, (SearchOutcome{.found = true, .saved = true}));
  EXPECT_EQ(coin_.stage, "docs");
  EXPECT_EQ(coin_.note, "");
  ASSERT_EQ(coin_.pages.size(), 1u);
  EXPECT_EQ(coin_.pages[0].url, "https://foo.example/tokenomics");
  EXPECT_EQ(coin_.pages[0].score, 20);
  EXPECT_EQ(web_.count("foo.example", "/tokenomics"), 1u);
  EXPECT_EQ(web_.count("other.example", "/vesting"), 0u);  // priority 20 on an unrelated domain
  EXPECT_EQ(web_.count("foo.example", "/about"), 0u);      // scores below 5
  EXPECT_EQ(web_.count("foo.example", "/robots.txt"), 1u);
  EXPECT_EQ(coin_.found_at, now_ms);
  EXPECT_NE(coin_.hash, 0u);
  const auto bundle = read_text(inbox() / "FOO.md");
  EXPECT_TRUE(bundle.starts_with("# Foo Protocol (FOO)\n\ncoin: FOO\n")) << bundle;
  // The double quotes of the title become single ones, because the title stands inside a
  // double-quoted attribute.
  EXPECT_NE(bundle.find("<page url=\"https://foo.example/tokenomics\" title=\"The 'FOO' token\">\n"), std::string::npos);
  EXPECT_NE(bundle.find("today: 2025-03-01\n"), std::string::npos);
  // The pause after every page fetch.
  EXPECT_EQ(std::ranges::count(waits_, page_pause), static_cast<long>(page_fetches()));
}

TEST_F(CoinSearchTest, ReadDocumentsGetNoNewBundle) {
  coin_.links = {"https://foo.example/"};
  coin_.links_at = now_ms;
  web_.page("foo.example", "/", vesting_page("Home"));
  search();
  ASSERT_EQ(coin_.stage, "docs");
  // Removed so that its absence after the second search proves nothing was written again.
  std::filesystem::remove(inbox() / "FOO.md");
  // A read hash equal to the current hash marks these documents as already read. The second search
  // finds the same pages and so saves nothing and leaves the stage at "read".
  coin_.read_hash = coin_.hash;
  coin_.stage = "read";
  RobotsCache fresh;
  const auto again = run_co(io_, search_coin_docs(coin_, fresh, *client_, clock_, inbox()));
  EXPECT_EQ(again, (SearchOutcome{.found = true, .saved = false}));
  EXPECT_EQ(coin_.stage, "read");
  EXPECT_FALSE(std::filesystem::exists(inbox() / "FOO.md"));
  // A typed launch date enters the fingerprint.
  coin_.tge = "2025-03-14";
  // The launch date changes the hash, so it no longer equals the read hash and the bundle is saved
  // once more, though the pages are the same.
  RobotsCache third;
  EXPECT_TRUE(run_co(io_, search_coin_docs(coin_, third, *client_, clock_, inbox())).saved);
}

TEST_F(CoinSearchTest, RobotsThatRefuseEverythingCostNoFetch) {
  coin_.links = {"https://foo.example/"};
  coin_.links_at = now_ms;
  web_.on("foo.example", "/robots.txt", {FakeReply{.body = "User-agent: *\nDisallow: /\n"}});
  web_.page("foo.example", "/", vesting_page("Home"));
  EXPECT_EQ(search(), SearchOutcome{});
  EXPECT_EQ(web_.count("foo.example", "/"), 0u);
  // Differs from "no_links": the coin had a link, but no page could be used.
  EXPECT_EQ(coin_.stage, "no_docs");
  EXPECT_EQ(coin_.note, "no page about tokenomics or vesting found on its site");
}

TEST_F(CoinSearchTest, WhitepaperWhenNoPageScores) {
  coin_.links = {"https://foo.example/"};
  coin_.links_at = now_ms;
  // The home page has no vesting text of its own, so the search falls back to the linked PDF and
  // saves its bytes as FOO.pdf.
  web_.page("foo.example", "/", "<a href=\"/files/foo-whitepaper.pdf\">Whitepaper</a>");
  web_.on("foo.example", "/files/foo-whitepaper.pdf",
          {FakeReply{.headers = {{"content-type", "application/pdf"}}, .body = "%PDF-1.7 paper"}});
  EXPECT_EQ(search(), (SearchOutcome{.found = true, .saved = true}));
  EXPECT_EQ(coin_.pdf, "https://foo.example/files/foo-whitepaper.pdf");
  EXPECT_TRUE(coin_.pages.empty());
  EXPECT_EQ(read_text(inbox() / "FOO.pdf"), "%PDF-1.7 paper");
}

TEST_F(CoinSearchTest, AtMostSixteenFetches) {
  coin_.links = {"https://foo.example/"};
  coin_.links_at = now_ms;
  std::string links;
  // Forty links and the home page offer 41 addresses, well over the limit. The docs addresses are
  // given no page in the fake, so fetches that bring nothing use up the limit too.
  for (int index = 0; index < 40; ++index) {
    links += fmt::format("<a href=\"/docs/{}\">Docs {}</a>", index, index);
  }
  web_.page("foo.example", "/", links);
  search();
  EXPECT_EQ(page_fetches(), max_page_fetches);
}

TEST_F(CoinSearchTest, BlogLinksNeedMoreThanSeven) {
  coin_.links = {"https://foo.example/"};
  coin_.links_at = now_ms;
  // The anchors are empty, so the score can come only from the address.
  web_.page("foo.example", "/",
            "<a href=\"https://medium.com/foo/unlocks\"></a><a href=\"https://medium.com/foo/docs\"></a>");
  search();
  EXPECT_EQ(web_.count("medium.com", "/foo/unlocks"), 1u);  // scores 8
  EXPECT_EQ(web_.count("medium.com", "/foo/docs"), 0u);     // scores 5
}

TEST_F(CoinSearchTest, BadCoinNameIsNotWritten) {
  // Used as a file name, this would climb out of the inbox and create FOO.md one folder up, which
  // is where the last check looks.
  coin_.coin = "../FOO";
  coin_.links = {"https://foo.example/"};
  coin_.links_at = now_ms;
  web_.page("foo.example", "/", vesting_page("Home"));
  // Only the saving fails: the pages still count as found and the stage becomes "docs", while the
  // note tells why there is no file.
  EXPECT_EQ(search(), (SearchOutcome{.found = true, .saved = false}));
  EXPECT_EQ(coin_.note, "could not save the pages: bad coin name");
  EXPECT_EQ(coin_.stage, "docs");
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "FOO.md"));
}

}  // namespace
}  // namespace kestrune::unlock_docs

namespace kestrune::unlock_docs {
namespace {

// A review that lands while the coin is searched keeps its status, launch date and pages.
TEST(MergeSearchFields, KeepsTheReview) {
  DocCoin current{.coin = "FOO", .user_urls = {"https://foo.example/u"}, .tge = "2025-03-14", .status = "ok"};
  // The search result has no status, launch date or user links. Copying the whole record over the
  // current one would wipe the review, so only the fields that a search fills may be taken from
  // it.
  const DocCoin searched{.coin = "FOO", .links = {"https://foo.example/"}, .links_at = 7,
                         .pages = {Page{.url = "https://foo.example/t", .score = 20}}, .pdf = "", .found_at = 8,
                         .stage = "docs", .note = "", .hash = 9};
  merge_search_fields(current, searched);
  EXPECT_EQ(current.status, "ok");
  EXPECT_EQ(current.tge, "2025-03-14");
  EXPECT_EQ(current.user_urls, std::vector<std::string>{"https://foo.example/u"});
  EXPECT_EQ(current.links, searched.links);
  EXPECT_EQ(current.pages, searched.pages);
  EXPECT_EQ(current.stage, "docs");
  EXPECT_EQ(current.hash, 9u);
}

}  // namespace
}  // namespace kestrune::unlock_docs
