/*
 * Finds the market row of a coin by its ticker, going through two store entries per lower-case
 * ticker: "cg:" holds the last row with its time, "cgid:" the coin id. A fresh row answers at
 * once; otherwise the id comes from the store or a search, and the markets request gives a new row
 * to store. A call therefore makes no request, one or two. Failures are not stored, so the next
 * call tries again.
 */
#include "stats/coingecko_market.hpp"

#include <algorithm>
#include <limits>

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include "services/coingecko/coingecko_urls.hpp"
#include "types/json_write.hpp"
#include "types/symbol_match.hpp"

namespace kestrune::stats {
namespace {

namespace coingecko = services::coingecko;

// Makes "BTC" and "btc" share their store entries; bytes outside A to Z stay as they are.
std::string lower_ascii_text(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  return out;
}

std::int64_t coin_rank(const boost::json::value& coin) {
  const auto* member = coin.as_object().if_contains("market_cap_rank");
  if (member != nullptr) {
    if (const auto* rank = member->if_int64()) {
      return *rank;
    }
    if (const auto* rank = member->if_uint64(); rank != nullptr && *rank <= std::numeric_limits<std::int64_t>::max()) {
      return static_cast<std::int64_t>(*rank);
    }
  }
  // A coin without a usable rank, null included, sorts behind the ranked ones.
  return std::numeric_limits<std::int64_t>::max();
}

}  // namespace

std::optional<boost::json::value> stored_market(const std::optional<std::string>& stored, std::int64_t now_ms) {
  if (!stored) {
    return std::nullopt;
  }
  boost::system::error_code error;
  auto entry = boost::json::parse(*stored, error);
  const auto* object = error ? nullptr : entry.if_object();
  if (object == nullptr) {
    return std::nullopt;
  }
  // An entry without a whole-number time keeps 0, so its age is the full clock value and it passes
  // only while that is under the limit.
  std::int64_t ts = 0;
  if (const auto* member = object->if_contains("ts"); member != nullptr && member->is_int64()) {
    ts = member->get_int64();
  }
  const auto* data = object->if_contains("data");
  // An entry exactly as old as the limit has already expired.
  if (data == nullptr || now_ms - ts >= cg_market_max_age_ms) {
    return std::nullopt;
  }
  return *data;
}

namespace {

constexpr std::string_view unreadable_search_text = "CoinGecko: the search answer holds no coin list";

// `base` is taken by value because the coroutine still needs it after the wait; the limiter is
// only referred to and must outlive the call.
boost::asio::awaitable<std::expected<std::string, std::string>> search_coin_id(limits::Limiter& limiter,
                                                                                std::string base) {
  auto found = co_await limiter.get_external(coingecko::search_url(coingecko::api_root(), base));
  if (!found) {
    co_return std::unexpected(coingecko_failure(found.error()));
  }
  const auto* object = found->if_object();
  const auto* coins = object == nullptr ? nullptr : object->if_contains("coins");
  if (coins == nullptr || !coins->is_array()) {
    co_return std::unexpected(std::string(unreadable_search_text));
  }
  const auto* coin = best_ranked_coin(coins->get_array(), base);
  // No matching coin and a match without a text id end alike, as unlisted.
  const auto* id = coin == nullptr ? nullptr : coin->as_object().if_contains("id");
  if (id == nullptr || !id->is_string()) {
    co_return std::unexpected(std::string(cg_unlisted_text));
  }
  co_return std::string(id->get_string());
}

}  // namespace

// Several coins can share a ticker, so the lowest rank number wins: among matches ranked 900, none
// and 12 the last is chosen. The result points into `coins` and is valid only as long as that
// array is.
const boost::json::value* best_ranked_coin(const boost::json::array& coins, std::string_view base) {
  const boost::json::value* best = nullptr;
  std::int64_t best_rank = 0;
  for (const auto& coin : coins) {
    if (!types::symbol_eq_ignore_case(base, coin)) {
      continue;
    }
    const std::int64_t rank = coin_rank(coin);
    // The null test lets the first match in, since no rank from 1 up is below the starting 0. The
    // strict comparison keeps the earlier coin on a tie, as between two unranked ones.
    if (best == nullptr || rank < best_rank) {
      best = &coin;
      best_rank = rank;
    }
  }
  return best;
}

bool plain_coin_id(std::string_view id) {
  return !id.empty() && std::ranges::all_of(id, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

std::string coingecko_failure(const std::string& error) {
  return limits::source_failure("CoinGecko", error);
}

boost::asio::awaitable<std::expected<boost::json::value, std::string>> coingecko_market(CoinGeckoSources sources,
                                                                                        std::string base) {
  const std::string key = lower_ascii_text(base);
  if (auto cached = stored_market(sources.store.kv_get("cg:" + key), sources.clock.now_ms())) {
    co_return std::move(*cached);
  }
  auto id = sources.store.kv_get("cgid:" + key);
  if (!id) {
    auto searched = co_await search_coin_id(sources.limiter, base);
    if (!searched) {
      co_return std::unexpected(std::move(searched.error()));
    }
    // An id that could carry more into the markets address is no coin of ours, and is not kept.
    if (!plain_coin_id(*searched)) {
      co_return std::unexpected(std::string(cg_unlisted_text));
    }
    id = std::move(*searched);
    // Kept before the markets request, so if that fails the next call can skip the search.
    sources.store.kv_set("cgid:" + key, *id);
  }
  // An id from the store has not passed the check above, so it is tested here before it goes into
  // an address.
  if (!plain_coin_id(*id)) {
    co_return std::unexpected(std::string(cg_unlisted_text));
  }
  auto markets = co_await sources.limiter.get_external(coingecko::coin_market_url(coingecko::api_root(), *id));
  if (!markets) {
    co_return std::unexpected(coingecko_failure(markets.error()));
  }
  const auto* list = markets->if_array();
  // An empty list means the markets answer has no row for this id; the stored id stays.
  if (list == nullptr || list->empty()) {
    co_return std::unexpected(std::string(cg_unlisted_text));
  }
  // The clock is read after the answer has arrived, so the time spent waiting does not count
  // towards the entry's age.
  const boost::json::object entry{{"data", list->front()}, {"ts", sources.clock.now_ms()}};
  sources.store.kv_set("cg:" + key, types::write_json(entry));
  co_return list->front();
}

}  // namespace kestrune::stats
