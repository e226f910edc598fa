// The decimals of newly mapped tokens: an ERC-20 decimals() call per contract, sent 40 to a batch and tried on
// the chain's nodes in order, and the parsed mint account on Solana; what is learned is kept per chain under
// "onchain_dec_{chain}" and never asked again. Tokens whose decimals stay unknown leave the table.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "onchain/onchain_token.hpp"
#include "onchain/rpc_call.hpp"

namespace kestrune::store {
class Store;
}

namespace kestrune::onchain {

class OnchainState;

// address -> decimals; anything but an object of non-negative integers reads as an empty cache.
std::map<std::string, std::int32_t> read_decimals_cache(std::string_view text);

// The table with every token's decimals, those without any removed (a chain's entry stays). The store and the
// state must outlive it.
boost::asio::awaitable<TokenTable> resolve_decimals(RpcLink link, store::Store& store, const OnchainState& state,
                                                   TokenTable table);

}  // namespace kestrune::onchain
