// The market browser's list of USDT perpetuals: every Binance USD-M perpetual, the Bybit linear ones Binance
// does not list and OKX's two US index perpetuals, each with its price, change, volume, venue and class,
// largest volume first, held for 20 s so that a polling browser costs one set of requests per 20 s.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "adapters/rest_source.hpp"
#include "hub/json_cache.hpp"
#include "types/clock.hpp"
#include "types/tradfi.hpp"

namespace kestrune::hub {
class ChartCaches;
}

namespace kestrune::commands {

inline constexpr std::string_view markets_cache_key = "__markets";
inline constexpr std::int64_t markets_max_age_ms = 20000;
inline constexpr std::string_view market_list_unavailable_text = "market list unavailable (network / rate limit)";

// What the list is built from; the caller keeps each alive until the await completes.
struct MarketListSources {
  adapters::RestSource& rest;
  hub::JsonCache& cache;
  types::TradfiCache& classes;
  const types::Clock& clock;
};

// The requests run one after another in the caller's lane; a failing source only contributes nothing.
boost::asio::awaitable<std::expected<boost::json::value, std::string>> build_market_list(MarketListSources sources);

boost::asio::awaitable<std::expected<boost::json::value, std::string>> list_markets(
    std::shared_ptr<adapters::RestSource> rest, std::shared_ptr<hub::ChartCaches> charts,
    std::shared_ptr<types::TradfiCache> classes, const types::Clock& clock);

}  // namespace kestrune::commands
