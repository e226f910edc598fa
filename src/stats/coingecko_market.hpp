// The CoinGecko market object of a base asset, for the statistics panel: kept a day in the key-value table
// under "cg:" + the lower-case base, with the coin id kept for good under "cgid:" + the lower-case base, so
// that the small outside budget is spent only on the first look-up of a coin and once a day after.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

#include "limits/limiter.hpp"
#include "store/store.hpp"
#include "types/clock.hpp"

namespace kestrune::stats {

inline constexpr std::int64_t cg_market_max_age_ms = 86400000;

// Among the search result's coins whose "symbol" is the base ignoring ASCII case, the one with the lowest
// "market_cap_rank" (a missing or unreadable rank ranks last; the first listed wins a tie); null when none.
const boost::json::value* best_ranked_coin(const boost::json::array& coins, std::string_view base);

// The market object of a stored "cg:" entry while it is younger than a day; a text that is no JSON, or whose
// "ts" is missing or no whole number, is stale.
std::optional<boost::json::value> stored_market(const std::optional<std::string>& stored, std::int64_t now_ms);

// Whether a coin id may go into a request: one or more of a-z, 0-9 and "-".
bool plain_coin_id(std::string_view id);

// What the look-up uses; the caller keeps each alive until the await completes.
struct CoinGeckoSources {
  limits::Limiter& limiter;
  store::Store& store;
  const types::Clock& clock;
};

inline constexpr std::string_view cg_unlisted_text = "unlisted on CoinGecko";
inline constexpr std::string_view cg_rate_limited_text = "CoinGecko rate-limited";

// What a failed CoinGecko read says: "CoinGecko unreachable ({error})" when it never answered,
// cg_rate_limited_text, or "CoinGecko: {error}" for another refusal.
std::string coingecko_failure(const std::string& error);

// From the cache when a day old at most; else by the stored or searched coin id. Errors: cg_unlisted_text when
// no coin matches, else the failed request's coingecko_failure.
boost::asio::awaitable<std::expected<boost::json::value, std::string>> coingecko_market(CoinGeckoSources sources,
                                                                                        std::string base);

}  // namespace kestrune::stats
