// A finder run: the USDT perpetuals without downloaded unlock data, matched with CoinGecko's 2,000 largest
// coins by ticker and price, then searched coin by coin for their documents, with progress reported and the
// state saved along the way. A stop is seen between coins.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "unlock_docs/docs_client.hpp"
#include "unlock_docs/unlock_docs.hpp"

namespace kestrune::feeds {
class MarketFeed;
}

namespace kestrune::unlocks {
class Unlocks;
}

namespace kestrune::unlock_docs {

inline constexpr std::string_view no_prices_text = "no Binance futures prices yet, try again in a minute";
inline constexpr std::string_view no_gecko_text = "CoinGecko did not answer, try again in a few minutes";
inline constexpr int market_pages = 8;
inline constexpr std::size_t market_page_rows = 250;
inline constexpr auto market_page_pause = std::chrono::milliseconds(13000);
inline constexpr auto price_check_pause = std::chrono::milliseconds(500);
inline constexpr int price_checks = 120;

struct FuturesCoin {
  std::string coin;
  std::string symbol;
  double price = 0;  // of one coin
  bool operator==(const FuturesCoin&) const = default;
};

struct GeckoMarket {
  std::string id;
  std::string symbol;  // upper case
  std::string name;
  double price = 0;
  double market_cap = 0;
  double circ = 0;
  double total = 0;  // the larger of total and max supply
  bool operator==(const GeckoMarket&) const = default;
};

// The coins of the USDT perpetuals (TradFi left out), one per ticker with its shortest symbol, in ticker order,
// without the coins in `cached`.
std::vector<FuturesCoin> futures_coins(const std::map<std::string, double, std::less<>>& prices,
                                       const std::set<std::string, std::less<>>& tradfi,
                                       const std::set<std::string>& cached);

// One element of CoinGecko's market list; a row it cannot read gives an empty row, which matches no coin.
GeckoMarket read_gecko_market(const boost::json::value& element);

// The CoinGecko row for the coin: within 0.6 to 1.67 of its price, the largest market cap, the later on a tie.
std::optional<GeckoMarket> match_gecko(const FuturesCoin& coin, const std::vector<const GeckoMarket*>& rows);

// The matching of every coin into the state: records of other coins removed (only with `prune`), stages set.
void match_coins(DocsState& state, const std::vector<FuturesCoin>& coins, const std::vector<GeckoMarket>& markets,
                 bool prune);

// The hub owns the task and outlives it; the rest is held by the task.
struct FinderDeps {
  feeds::FeedHub* hub = nullptr;
  std::shared_ptr<UnlockDocs> docs;
  std::shared_ptr<unlocks::Unlocks> unlocks;
  std::shared_ptr<feeds::MarketFeed> market;
  std::shared_ptr<DocsClient> client;
  std::filesystem::path folder;
};

// The summary text, a stopped run's "stopped: ..." included, or the run's error.
boost::asio::awaitable<std::expected<std::string, std::string>> run_finder(FinderDeps deps);

// run_finder, then the log line, the running flag cleared and the outcome as the last progress.
boost::asio::awaitable<void> finder_task(FinderDeps deps);

}  // namespace kestrune::unlock_docs
