// Branch C of a coin analysis: CoinGecko's markets entry of the ticker (valuation, supply, all-time high),
// found by a search the first time and kept for the life of the process after.
#include "tools/analysis_branches.hpp"

#include <algorithm>
#include <deque>
#include <mutex>
#include <unordered_map>

#include "limits/limiter.hpp"
#include "services/coingecko/coingecko_urls.hpp"
#include "tools/answer_reads.hpp"
#include "types/tradfi.hpp"
#include "types/white_space.hpp"

namespace kestrune::tools {
namespace {

// Tickers typed over a long session stay few, but the memory of the cache is bounded all the same.
constexpr std::size_t max_gecko_items = 2000;

// Keeps one entry per lower-cased ticker and evicts by age of first insertion, not by last use.
// The map and the queue hold the same keys, so they must change together under the one lock.
class GeckoItemCache {
public:
  std::optional<boost::json::value> find(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto found = items_.find(key);
    if (found == items_.end()) {
      return std::nullopt;
    }
    // Returns a copy, so a later eviction or replacement cannot pull the item from under a caller
    // that no longer holds the lock.
    return found->second;
  }
  void store(const std::string& key, const boost::json::value& item) {
    std::lock_guard lock(mutex_);
    // Only a new key joins the queue. Replacing an item keeps its old place, so no key is queued
    // twice.
    if (items_.insert_or_assign(key, item).second) {
      order_.push_back(key);
    }
    // A call adds at most one key, so one eviction restores the bound: the 2001st ticker pushes
    // out the first. The map entry goes before the pop because the key is read from the queue's
    // front.
    if (order_.size() > max_gecko_items) {
      items_.erase(order_.front());
      order_.pop_front();
    }
  }

private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, boost::json::value, types::TextHash, std::equal_to<>> items_;  // under mutex_
  std::deque<std::string> order_;  // under mutex_, oldest first
};

// One instance, created on first use and shared by all analyses in the process.
GeckoItemCache& gecko_item_cache() {
  static GeckoItemCache cache;
  return cache;
}

// Changes only A to Z, whatever the locale, and leaves the bytes of non-ASCII text as they are.
std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (auto& c : lower) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return lower;
}

bool symbol_matches(const boost::json::value& coin, std::string_view key) {
  const auto* symbol = present_member(coin, "symbol");
  const std::string_view text = symbol != nullptr && symbol->is_string() ? std::string_view(symbol->get_string()) : "";
  return ascii_lower(text) == key;
}

}  // namespace

// `ticker_key` must already be lower case, since only the coin's symbol is lowered for the
// comparison.
std::optional<std::string> pick_coin_id(const boost::json::object& search, std::string_view ticker_key) {
  const auto* coins = search.if_contains("coins");
  if (coins == nullptr || !coins->is_array() || coins->get_array().empty()) {
    return std::nullopt;
  }
  const auto& list = coins->get_array();
  const auto match = std::ranges::find_if(list, [&](const auto& coin) { return symbol_matches(coin, ticker_key); });
  // With key "btc" and hits WBTC, BTC the second is picked; if none matched, the first would be.
  // The check for an empty list above is what makes `front()` valid. If the picked hit has no
  // usable id, the others are not tried.
  const auto& picked = match != list.end() ? *match : list.front();
  const auto* id = present_member(picked, "id");
  if (id == nullptr || !id->is_string() || id->get_string().empty()) {
    return std::nullopt;
  }
  return std::string(id->get_string());
}

// Goes from cache to search to markets request, stopping at the first step that yields nothing.
// The cache lock is not held across the awaits, so two analyses of the same new ticker may both
// fetch, and the later store replaces the earlier.
boost::asio::awaitable<GeckoResult> gecko_branch(CachedFetcher& fetcher, std::string ticker) {
  GeckoResult out;
  const auto trimmed = types::trim_white_space(ticker);
  const auto key = ascii_lower(trimmed);
  if (auto kept = gecko_item_cache().find(key)) {
    out.item = std::move(kept);
    co_return out;
  }
  const auto search =
      co_await fetcher.fetch(services::coingecko::search_url(services::coingecko::api_root(), trimmed));
  if (!search) {
    out.warnings.push_back(limits::source_failure("CoinGecko", search.error()));
    co_return out;
  }
  const auto* object = search->if_object();
  const auto* coins = object != nullptr ? object->if_contains("coins") : nullptr;
  // Tested here as well as in `pick_coin_id`, so that a search without hits gets its own warning.
  if (coins == nullptr || !coins->is_array() || coins->get_array().empty()) {
    out.warnings.emplace_back("CoinGecko: no coin match");
    co_return out;
  }
  const auto id = pick_coin_id(*object, key);
  if (!id) {
    co_return out;
  }
  const auto markets =
      co_await fetcher.fetch(services::coingecko::coin_market_url(services::coingecko::api_root(), *id));
  if (!markets) {
    out.warnings.push_back(limits::source_failure("CoinGecko", markets.error()));
    co_return out;
  }
  const auto* rows = rows_of(&*markets, 1);
  if (rows == nullptr) {
    out.warnings.emplace_back("CoinGecko market data unavailable");
    co_return out;
  }
  out.item = rows->front();
  // Only a successful read is stored, so after a failure the next analysis of the ticker asks
  // again.
  gecko_item_cache().store(key, *out.item);
  co_return out;
}

}  // namespace kestrune::tools
