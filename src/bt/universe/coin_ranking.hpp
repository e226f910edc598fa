// The majors out of CoinGecko's market-capitalisation ranking: stablecoins and wrapped, staked or bridged tokens
// dropped, each coin matched to its Binance perpetual, the first 20 kept; and the tickers of a manual or the
// built-in list matched the same way.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "bt/universe/universe_records.hpp"

namespace kestrune::bt {

inline constexpr std::size_t majors_kept = 20;

// The first page, 80 coins, largest first, asked through the Binance client.
std::string majors_ranking_url();

// Symbol and name compared in lower case: a stablecoin or a wrapped, staked or bridged token by symbol, a name
// holding wrapped, staked, staking, bridged, restaked or liquid, or a name holding "usd" priced in [0.97, 1.03).
bool is_excluded_coin(std::string_view symbol, std::string_view name, double price);

// "bad CoinGecko response: {answer}" unless the answer is an array. An element is read when it is an object with
// text "symbol" and "name" ("current_price" a number, else 0); the coins that pass and have a perpetual become
// majors, ticker the upper-cased symbol, in ranking order, at most 20. Duplicates stay.
std::expected<std::vector<Major>, std::string> majors_from_ranking(const boost::json::value& answer,
                                                                   std::span<const Perp> perps);

// Each ticker, upper-cased as written, as ticker and name of the major its perpetual carries; tickers without
// one are left out.
std::vector<Major> majors_of_tickers(std::span<const std::string> tickers, std::span<const Perp> perps);

// BTC, ETH … AAVE: the majors when CoinGecko cannot be had and nothing was ever cached.
std::span<const std::string> built_in_major_tickers();

}  // namespace kestrune::bt
