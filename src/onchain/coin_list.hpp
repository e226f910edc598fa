// CoinGecko's coin list ("/coins/list?include_platform=true") cut down to what the watcher maps: per coin its
// id, its symbol in upper case and its token contracts on the watched chains.
#pragma once

#include <optional>
#include <span>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

namespace kestrune::onchain {

// {"id", "s", "p": chain id -> contract}: EVM contracts in lower case, the Solana mint as written; none for a
// coin with no usable contract on a watched chain.
std::optional<boost::json::object> compact_coin_entry(const boost::json::value& coin);
// The entries of the coins that yield one, in order.
boost::json::array compact_coin_list(std::span<const boost::json::value> coins);

}  // namespace kestrune::onchain
