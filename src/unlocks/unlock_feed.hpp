// The unlock feed's tasks: the download of the calendar whenever the cached one is six hours old (600 s apart
// after a failure), the opening prices of the last 30 days' unlocks, and one "unlocks" event once prices are
// there. The hub owns the tasks; they hold the market feed and the state by shared reference.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "feeds/market_feed.hpp"
#include "unlocks/price_match.hpp"
#include "unlocks/unlocks.hpp"

namespace kestrune::feeds {
class FeedHub;
class FeedState;
}  // namespace kestrune::feeds

namespace kestrune::unlocks {

inline constexpr std::string_view unlocks_target = "kbw_lib::feeds::unlocks";
inline constexpr std::int64_t refresh_age_ms = 21600000;
inline constexpr std::int64_t parse_back_ms = 34560000000;    // 400 days
inline constexpr std::int64_t parse_ahead_ms = 31536000000;   // 365 days
inline constexpr std::int64_t mark_retention_ms = 2678400000;  // 31 days

struct UnlockTiming {
  std::chrono::milliseconds retry{600000};
  std::chrono::milliseconds rest{3600000};
  std::chrono::milliseconds rest_incomplete{60000};
  std::chrono::milliseconds pace{300};
  std::chrono::milliseconds ready_check{500};
  int ready_checks = 120;
};

// The board's USDT perpetuals that have a price, symbol to last price.
PriceMap futures_prices_snapshot(feeds::MarketFeed& market);

// After a download: the cache stored, the events, updated and the status replaced, "unlocks" emitted.
void store_download(feeds::FeedHub& hub, Unlocks& unlocks, const boost::json::value& document, std::int64_t now_ms);
// After a failed download: the log line and the status; everything else stays.
void record_download_failure(Unlocks& unlocks, std::string_view error);

// Drops the marks whose day start is before cutoff_ms or unreadable.
void prune_marks(Marks& marks, std::int64_t cutoff_ms);

// One pass over the pending opening prices; true when every pending pair was tried.
boost::asio::awaitable<bool> record_opening_prices(feeds::FeedHub& hub, std::shared_ptr<feeds::MarketFeed> market,
                                                   std::shared_ptr<Unlocks> unlocks, UnlockTiming timing);

boost::asio::awaitable<void> notify_when_prices_ready(feeds::FeedHub& hub, std::shared_ptr<feeds::MarketFeed> market,
                                                      UnlockTiming timing);

boost::asio::awaitable<void> unlock_feed_task(feeds::FeedHub& hub, std::shared_ptr<feeds::MarketFeed> market,
                                              std::shared_ptr<Unlocks> unlocks, UnlockTiming timing);

// The document entries of the approved coins, read by the unlock-document finder from its stored state.
using DocEntries = std::function<std::vector<DocUnlock>(feeds::FeedHub&)>;

// Gives the feed registry the unlocks cell's start (the state from the store with doc_entries, the feed task,
// "overview unlocks: started"); once, before the cell's first use.
void install_unlock_feed(feeds::FeedState& feeds, DocEntries doc_entries);

}  // namespace kestrune::unlocks
