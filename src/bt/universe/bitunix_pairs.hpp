// The coins that trade only on Bitunix, out of its trading-pair list: open USDT pairs Binance does not list.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <boost/json/value.hpp>

#include "bt/universe/universe_records.hpp"

namespace kestrune::bt {

// A pair's "launchTime": the JSON integer, or a text of a decimal signed 64-bit integer with at most one sign;
// 0 for anything else, a missing member included.
std::int64_t bitunix_launch_ms(const boost::json::value* launch_time);

// "bad trading_pairs" unless the answer is an object whose "data" is an array. An element is kept when it is an
// object with "quote" "USDT", "symbolStatus" "OPEN", a text "base" that is no stablecoin and a "symbol" of
// capitals and digits that `binance_symbols` does not hold; it becomes a coin of source "bitunix", in answer
// order.
std::expected<std::vector<Coin>, std::string> bitunix_only_coins(const boost::json::value& answer,
                                                                 const std::unordered_set<std::string>& binance_symbols);

// USDC, USDT, TUSD, BUSD, USDP, AEUR, DAI, EUR, FDUSD: bases no small cap has, on either exchange.
bool is_stablecoin_base(std::string_view base);

}  // namespace kestrune::bt
