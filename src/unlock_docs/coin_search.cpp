/*
 * Finds a coin's tokenomics pages with a crawl that follows the highest priority first. The links
 * are refreshed before it starts, since they and the user's addresses seed the queue; one Crawl
 * object then carries queue, visited addresses, project domains, kept pages and a reserve PDF
 * address through the fetch loop. The best distinct pages win, and the PDF is downloaded only when
 * no page was kept. The result's hash is compared with read_hash, so documents that match it are
 * not written again. The outcome is stored in the DocCoin copy, whose search fields
 * merge_search_fields puts onto another record.
 */
#include "unlock_docs/coin_search.hpp"

#include <algorithm>
#include <chrono>
#include <set>
#include <vector>

#include <boost/json/value.hpp>
#include <fmt/format.h>

#include "aggregate/siphash.hpp"
#include "readers/news_text.hpp"
#include "services/coingecko/coingecko_urls.hpp"
#include "types/white_space.hpp"
#include "unlock_docs/link_rules.hpp"
#include "unlock_docs/page_links.hpp"
#include "unlock_docs/page_text.hpp"
#include "unlock_docs/reading_bundle.hpp"
#include "unlock_docs/site_lists.hpp"

namespace asio = boost::asio;

namespace kestrune::unlock_docs {
namespace {

constexpr std::size_t title_chars = 120;
constexpr int user_url_priority = 1000;
// The at most four addresses from details_links rank 100 down to 97, so they stay above
// admitted_priority and pass without a domain test.
constexpr int coingecko_link_priority = 100;
constexpr int guessed_docs_priority = 40;
constexpr int admitted_priority = 89;  // above it a link needs no domain test
constexpr int blog_priority = 7;       // a blog link needs more than this
constexpr int link_priority_floor = 5;
constexpr std::uint8_t max_link_depth = 2;
constexpr std::string_view no_links_note = "CoinGecko lists no website";
constexpr std::string_view no_docs_note = "no page about tokenomics or vesting found on its site";

struct CrawlItem {
  std::string address;
  int priority = 0;
  std::uint8_t depth = 0;
};

struct KeptPage {
  BundlePage page;
  std::uint64_t chars = 0;
  int score = 0;
  std::uint64_t text_hash = 0;
};

// Cuts off query and fragment and lowers ASCII letters, so "paper.PDF?v=2" counts. A PDF without
// that ending is recognised only once it is fetched.
bool is_pdf_address(std::string_view address) {
  std::string bare;
  for (const char c : address.substr(0, address.find_first_of("?#"))) {
    bare += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return bare.size() >= 4 && bare.ends_with(".pdf");
}

// Spots the same text under two addresses within one search; the value is not copied to the
// record.
std::uint64_t text_hash(std::string_view text) {
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0xFF);
  return aggregate::siphash13(bytes);
}

// Floors to whole days, so 86400000 gives 1970-01-02 and a time before 1970 still falls on its own
// day.
std::string utc_day(std::int64_t now_ms) {
  const std::chrono::year_month_day day{
      std::chrono::floor<std::chrono::days>(std::chrono::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(now_ms)))};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                     static_cast<unsigned>(day.day()));
}

std::optional<std::string> details_link(const boost::json::value& value) {
  if (!value.is_string()) {
    return std::nullopt;
  }
  const auto trimmed = types::trim_white_space(value.get_string());
  if (!trimmed.starts_with("http")) {
    return std::nullopt;
  }
  return std::string(trimmed);
}

// Reuse needs a non-empty list as well as a recent links_at, so a coin without links is looked up
// on each search. After a failed call the old links and links_at stay, and the crawl can still use
// them.
asio::awaitable<void> refresh_links(DocCoin& copy, DocsClient& client, const types::Clock& clock) {
  const auto now = clock.now_ms();
  if (!copy.links.empty() && now - copy.links_at <= links_reuse_ms) {
    co_return;
  }
  auto details =
      co_await client.coingecko_get(services::coingecko::coin_details_url(client.coingecko_base(), copy.gecko));
  if (!details) {
    copy.note = std::move(details.error());
  } else {
    copy.links = details_links(*details);
    copy.links_at = now;
  }
  // Waits after a failed call too, so that a following search does not ask CoinGecko at once.
  co_await client.pause(details_pause);
}

// State of one search. project_domains decides which hosts may be fetched and can grow during the
// crawl; own_keys is fixed by set_up and only judges whether a PDF belongs to the project.
struct Crawl {
  std::vector<CrawlItem> queue;
  std::set<std::string, std::less<>> visited;
  std::set<std::string, std::less<>> project_domains;
  std::set<std::string, std::less<>> own_keys;
  std::string pdf_address;
  std::vector<KeptPage> kept;
  // Page requests made, counting failed ones and PDFs.
  std::size_t fetched = 0;
};

void set_up(Crawl& crawl, const DocCoin& copy) {
  std::vector<std::string> starts = copy.user_urls;
  starts.insert(starts.end(), copy.links.begin(), copy.links.end());
  for (const auto& address : starts) {
    const auto url = net::parse_web_url(address);
    // A start that is itself a PDF adds no own key, because its host may be a file host that
    // serves many projects.
    if (url && !url->host.empty() && !is_pdf_address(address)) {
      crawl.own_keys.insert(site_key(url->host));
    }
  }
  for (std::size_t index = 0; index < copy.user_urls.size(); ++index) {
    // Earlier entries rank higher: the first user address gets 1000, the second 999.
    crawl.queue.push_back({copy.user_urls[index], user_url_priority - static_cast<int>(index), 0});
  }
  for (std::size_t index = 0; index < copy.links.size(); ++index) {
    crawl.queue.push_back({copy.links[index], coingecko_link_priority - static_cast<int>(index), 0});
  }
  for (const auto& address : starts) {
    const auto url = net::parse_web_url(address);
    if (!url || url->host.empty()) {
      continue;
    }
    const auto key = site_key(url->host);
    // A host shared by many projects must not become a project domain, or pages of strangers on it
    // would pass the domain test.
    if (is_documentation_platform(key) || is_blog(key) || is_data_provider(key)) {
      continue;
    }
    // insert tells whether the key is new, so two starts on one site add a single guessed address.
    // At depth 1 its links are still queued, but the links of those pages are not.
    if (crawl.project_domains.insert(key).second) {
      crawl.queue.push_back({"https://docs." + key + "/", guessed_docs_priority, 1});
    }
  }
}

// Priority 90 and up passes alone. Below it the host must be a project domain, a documentation
// platform, or a blog whose link scored at least 8.
bool admitted(const Crawl& crawl, const CrawlItem& item, const std::string& host) {
  return item.priority > admitted_priority || crawl.project_domains.contains(site_key(host)) ||
         is_documentation_platform(host) || (is_blog(host) && item.priority > blog_priority);
}

void take_page(Crawl& crawl, const DocCoin& copy, const CrawlItem& item, const TextPage& page) {
  const auto final_url = net::parse_web_url(page.final_address);
  // A start may redirect to another domain, which then counts as the project's. Deeper pages
  // cannot widen the set, so a stray link does not open a foreign site.
  if (item.depth == 0 && final_url && !final_url->host.empty()) {
    crawl.project_domains.insert(site_key(final_url->host));
  }
  const auto text = html_to_text(page.text);
  const int score = page_score(text.text);
  if (score > keep_page_score) {
    crawl.kept.push_back({.page = {page.final_address, std::string(readers::first_chars(text.title, title_chars)),
                                   page_excerpt(text.text)},
                          .chars = text.text.size(),
                          .score = score,
                          .text_hash = text_hash(text.text)});
  }
  // Pages at depth 2 are scored, but their links are not queued; this bounds the crawl to two
  // steps from a start.
  if (item.depth >= max_link_depth) {
    return;
  }
  // The address after redirects is the base for the page's links; the requested one serves only if
  // that does not parse.
  const auto base = final_url ? final_url : net::parse_web_url(item.address);
  if (!base) {
    return;
  }
  for (const auto& link : extract_links(page.text, *base)) {
    const int priority = link_score(link.address, link.text) + token_link_bonus(link.address, link.text, copy.coin);
    if (priority < link_priority_floor) {
      continue;
    }
    if (is_pdf_address(link.address)) {
      // The first matching PDF is held in reserve and not fetched here, so it uses none of the
      // page budget.
      if (crawl.pdf_address.empty() && is_project_link(link.address, crawl.own_keys, copy.coin, copy.name)) {
        crawl.pdf_address = link.address;
      }
      continue;
    }
    crawl.queue.push_back({link.address, priority, static_cast<std::uint8_t>(item.depth + 1)});
  }
}

asio::awaitable<void> crawl_pages(Crawl& crawl, const DocCoin& copy, RobotsCache& cache, DocsClient& client) {
  while (crawl.fetched < max_page_fetches && !crawl.queue.empty()) {
    // Ascending order puts the best item at the back, where removal is cheap. Among equal
    // priorities the one queued last is taken first.
    std::ranges::stable_sort(crawl.queue, {}, &CrawlItem::priority);
    const auto item = std::move(crawl.queue.back());
    crawl.queue.pop_back();
    auto key = std::string_view(item.address);
    // Without its trailing slashes an address counts once in both spellings. It is marked before
    // the checks below, so a rejected address is not tried again, even if queued later with a
    // higher priority.
    while (key.ends_with('/')) {
      key.remove_suffix(1);
    }
    if (!crawl.visited.insert(std::string(key)).second) {
      continue;
    }
    const auto url = net::parse_web_url(item.address);
    if (!url || is_data_provider(url->host) || !admitted(crawl, item, url->host)) {
      continue;
    }
    const auto rules = co_await client.robots_rules_for(cache, *url);
    if (rules.text && !robots_allows(*rules.text, rules.path)) {
      continue;
    }
    // Counted before the result is known, so failures use up the budget and the loop stays
    // bounded; addresses turned away above cost nothing.
    ++crawl.fetched;
    auto fetched = co_await client.fetch_doc_page(item.address);
    co_await client.pause(page_pause);
    if (!fetched) {
      continue;
    }
    // A PDF can hide behind an address without the ending, so it is judged here by its address
    // after redirects.
    if (const auto* pdf = std::get_if<PdfFile>(&*fetched)) {
      if (crawl.pdf_address.empty() && is_project_link(pdf->final_address, crawl.own_keys, copy.coin, copy.name)) {
        crawl.pdf_address = pdf->final_address;
      }
      continue;
    }
    take_page(crawl, copy, item, std::get<TextPage>(*fetched));
  }
}

// Best score first, ties in crawl order, repeated texts skipped. Scores 30, 30 with the same text,
// 20, 15 and 12 give 30, 20 and 15.
std::vector<KeptPage> chosen_pages(std::vector<KeptPage> kept) {
  std::ranges::stable_sort(kept, std::greater<>{}, &KeptPage::score);
  std::vector<KeptPage> chosen;
  std::set<std::uint64_t> seen;
  for (auto& page : kept) {
    if (chosen.size() == max_bundle_pages) {
      break;
    }
    if (seen.insert(page.text_hash).second) {
      chosen.push_back(std::move(page));
    }
  }
  return chosen;
}

// Sets only stage and note; pages, pdf and hash of an earlier search stay on the copy.
SearchOutcome no_docs(DocCoin& copy) {
  copy.stage = "no_docs";
  copy.note = no_docs_note;
  return {};
}

}  // namespace

std::vector<std::string> details_links(const boost::json::value& details) {
  std::vector<std::string> links;
  const auto* object = details.if_object();
  const auto* members = object ? object->if_contains("links") : nullptr;
  if (members == nullptr || !members->is_object()) {
    return links;
  }
  const auto add = [&](const boost::json::value& value) {
    if (auto link = details_link(value); link && (links.empty() || links.back() != *link)) {
      links.push_back(std::move(*link));
    }
  };
  if (const auto* homepage = members->get_object().if_contains("homepage"); homepage && homepage->is_array()) {
    for (const auto& element : homepage->get_array()) {
      add(element);
    }
  }
  if (const auto* paper = members->get_object().if_contains("whitepaper")) {
    add(*paper);
  }
  // The whitepaper was added last, so four homepage addresses push it out.
  if (links.size() > max_coin_links) {
    links.resize(max_coin_links);
  }
  return links;
}

asio::awaitable<SearchOutcome> search_coin_docs(DocCoin& copy, RobotsCache& cache, DocsClient& client,
                                                const types::Clock& clock, std::filesystem::path inbox) {
  co_await refresh_links(copy, client, clock);
  if (copy.links.empty() && copy.user_urls.empty()) {
    copy.stage = "no_links";
    // A note already there, such as the error of a failed refresh, says more than the general one
    // and is kept.
    if (copy.note.empty()) {
      copy.note = no_links_note;
    }
    co_return SearchOutcome{};
  }
  Crawl crawl;
  set_up(crawl, copy);
  co_await crawl_pages(crawl, copy, cache, client);
  const auto chosen = chosen_pages(std::move(crawl.kept));
  // A kept page outranks the PDF: from here on the address is set only if the PDF is the sole
  // source.
  if (!chosen.empty()) {
    crawl.pdf_address.clear();
  }
  // Stamped before the outcome is known, so a search that finds nothing records its time too.
  copy.found_at = clock.now_ms();
  if (chosen.empty() && crawl.pdf_address.empty()) {
    co_return no_docs(copy);
  }
  std::string pdf_bytes;
  if (chosen.empty()) {
    auto fetched = co_await client.fetch_doc_page(crawl.pdf_address);
    const auto* pdf = fetched ? std::get_if<PdfFile>(&*fetched) : nullptr;
    // A failed download, an answer that is no PDF and an empty file all end as no documents.
    if (pdf == nullptr || pdf->bytes.empty()) {
      co_return no_docs(copy);
    }
    pdf_bytes = pdf->bytes;
  }
  std::vector<BundlePage> pages;
  copy.pages.clear();
  for (const auto& page : chosen) {
    pages.push_back(page.page);
    copy.pages.push_back({.url = page.page.address, .title = page.page.title, .score = page.score, .chars = page.chars});
  }
  copy.pdf = pdf_bytes.empty() ? std::string() : crawl.pdf_address;
  // Mixing in the length of tge changes the hash when a ten-character date is added to unchanged
  // pages, so a new bundle is written.
  const auto hash = bundle_hash(pages, pdf_bytes) ^ (copy.tge ? copy.tge->size() : 0);
  copy.hash = hash;
  // Nothing changed since read_hash was set: no bundle is written, and an earlier error gives way
  // to "read".
  if (hash == copy.read_hash) {
    if (copy.stage == "error") {
      copy.stage = "read";
    }
    copy.note.clear();
    co_return SearchOutcome{.found = true, .saved = false};
  }
  const auto written = write_bundle(inbox, copy, pages, pdf_bytes, utc_day(clock.now_ms()));
  copy.note = written ? std::string() : fmt::format("could not save the pages: {}", written.error());
  if (copy.stage != "read" && copy.stage != "none") {
    copy.stage = "docs";
  }
  co_return SearchOutcome{.found = true, .saved = written.has_value()};
}

// Must list each field search_coin_docs changes, as one left out here would be lost. user_urls,
// tge, unlocks, status and review_note are left alone.
void merge_search_fields(DocCoin& current, const DocCoin& searched) {
  current.links = searched.links;
  current.links_at = searched.links_at;
  current.pages = searched.pages;
  current.pdf = searched.pdf;
  current.found_at = searched.found_at;
  current.hash = searched.hash;
  current.stage = searched.stage;
  current.note = searched.note;
}

}  // namespace kestrune::unlock_docs
