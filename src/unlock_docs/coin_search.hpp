// The search of one coin's documents: its addresses from CoinGecko (reused for 30 days), a crawl of its own
// site and documentation for at most 16 pages under robots rules, the three best pages by vesting score (or the
// project's whitepaper when none scored), and the reading bundle when they are new or changed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "types/clock.hpp"
#include "unlock_docs/doc_records.hpp"
#include "unlock_docs/docs_client.hpp"

namespace kestrune::unlock_docs {

inline constexpr std::int64_t links_reuse_ms = 2592000000;  // 30 days
inline constexpr std::size_t max_page_fetches = 16;
inline constexpr std::size_t max_coin_links = 4;
inline constexpr std::size_t max_bundle_pages = 3;
inline constexpr int keep_page_score = 11;  // a page is kept above it
inline constexpr auto details_pause = std::chrono::milliseconds(7000);
inline constexpr auto page_pause = std::chrono::milliseconds(250);

struct SearchOutcome {
  bool found = false;  // pages chosen or PDF bytes downloaded
  bool saved = false;  // a bundle was written
  bool operator==(const SearchOutcome&) const = default;
};

// A coin details answer's homepage addresses, then its whitepaper: texts that start with "http" after trimming,
// consecutive repeats dropped, at most four.
std::vector<std::string> details_links(const boost::json::value& details);

// Changes only the copy's links, links_at, pages, pdf, found_at, hash, stage and note. Never fails as a whole.
// Runs on the caller's executor; client, cache and clock must outlive the await.
boost::asio::awaitable<SearchOutcome> search_coin_docs(DocCoin& copy, RobotsCache& cache, DocsClient& client,
                                                       const types::Clock& clock, std::filesystem::path inbox);

// The fields a search sets, copied onto the current record so a review made meanwhile stays.
void merge_search_fields(DocCoin& current, const DocCoin& searched);

}  // namespace kestrune::unlock_docs
