// Gathers one symbol's statistics inputs: five Binance reads sent together, the TradFi class (the table
// refreshed at most hourly), the CoinGecko market object, the hub's open interest and positioning and the
// stored open-interest and funding history. A source that fails leaves its part empty; nothing fails.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "stats/stats_inputs.hpp"

namespace kestrune::stats {
struct StatsParts;
}

namespace kestrune::stats {

// A positioning record younger than this is used as it is.
inline constexpr std::int64_t positioning_max_age_ms = 360000;

// Requests run in the caller's lane.
boost::asio::awaitable<StatsInputs> gather_stats_inputs(std::shared_ptr<StatsParts> parts, std::string symbol);

// The symbol's class after refreshing the table when it is empty or over an hour old; none for crypto.
boost::asio::awaitable<std::optional<std::string>> tradfi_class(std::shared_ptr<StatsParts> parts, std::string symbol);

// The hub's record while fresh, else a new one with gls > 0 (stored and cached), else the hub's record of any age.
boost::asio::awaitable<std::optional<types::PositioningPoint>> latest_positioning(std::shared_ptr<StatsParts> parts,
                                                                                 std::string symbol);

}  // namespace kestrune::stats
