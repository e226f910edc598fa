// Outside data for the page without letting it talk to the network: the market capitalisations of the largest
// CoinGecko coins, kept a day in the key-value table, and one JSON document from an allowed public API.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "adapters/rest_source.hpp"
#include "types/clock.hpp"

namespace kestrune::limits {
class Limiter;
}
namespace kestrune::store {
class Store;
}

namespace kestrune::commands {

inline constexpr std::string_view market_caps_key = "mcaps";
inline constexpr std::int64_t market_caps_max_age_ms = 86400000;
// Four pages of 250: the top 1000 coins.
inline constexpr int market_cap_pages = 4;
inline constexpr int market_cap_rows = 250;

// One GET of a URL on the outside-services budget.
using JsonGet = std::function<boost::asio::awaitable<adapters::JsonAnswer>(std::string url)>;

// Ticker (upper case) → market cap. Never fails: a failed page shortens the map, a wholly failed fetch answers
// the stale stored map or {}. get is called one page after another and must outlive the await.
boost::asio::awaitable<boost::json::value> read_market_caps(store::Store& store, const JsonGet& get,
                                                            const types::Clock& clock);

boost::asio::awaitable<boost::json::value> market_caps(std::shared_ptr<limits::Limiter> limiter,
                                                      std::shared_ptr<store::Store> store, const types::Clock& clock);

// The document at an allowed address, fetched in the foreground lane, or the guarded fetch's error text.
boost::asio::awaitable<std::expected<boost::json::value, std::string>> fetch_json(
    std::shared_ptr<limits::Limiter> limiter, std::string url);

}  // namespace kestrune::commands
