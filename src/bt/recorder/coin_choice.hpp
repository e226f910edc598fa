// Which coins a recorder cycle records, and the CoinGecko market row a coin step may use: read from the
// replay database's cache only, never asked for.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "bt/live/live_tickers.hpp"
#include "bt/universe/universe_records.hpp"

namespace kestrune::types {
class Clock;
}  // namespace kestrune::types

namespace kestrune::bt {

namespace db {
struct Connection;
}  // namespace db

struct EligibleCoin {
  std::string symbol;
  double quote_volume = 0;  // 24-hour futures quote volume
  bool operator==(const EligibleCoin&) const = default;
};

// The Binance coins with a plain symbol (it goes into request URLs) whose futures ticker holds a "quoteVolume"
// text reading as at least `min_volume`; highest volume first, equal volumes in list order, at most
// `max_coins`.
std::vector<EligibleCoin> select_recorder_coins(std::span<const Coin> coins, const TickerMap& futures_tickers,
                                                double min_volume, std::uint64_t max_coins);

// The base coin of each, in order (1000PEPEUSDT gives PEPE).
std::vector<std::string> coin_bases(std::span<const EligibleCoin> chosen);

// A market row cached at most 36 hours before now for the base's cached CoinGecko id; none otherwise and on any
// read error.
inline constexpr std::int64_t cached_market_max_age_ms = 129'600'000;
std::optional<boost::json::value> cached_cg_market(db::Connection& conn, std::string_view base,
                                                   const types::Clock& wall);

}  // namespace kestrune::bt
