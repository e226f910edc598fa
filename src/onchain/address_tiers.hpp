// Which exchange an address belongs to and how its wallet is used: the label's own words when they say it, else
// the address's history on chain (a contract has no tier, a wallet that has sent 30000 transactions is hot, one
// that has sent fewer is cold), looked up once a week per address and kept under "onchain_tiers". And whether
// an address holds code, asked once per process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "onchain/onchain_state.hpp"
#include "onchain/rpc_call.hpp"
#include "onchain/transfer_class.hpp"

namespace kestrune::store {
class Store;
}

namespace kestrune::onchain {

inline constexpr std::string_view tiers_key = "onchain_tiers";
// One millisecond less than a week.
inline constexpr std::int64_t tier_max_age_ms = 604799999;
inline constexpr double hot_sent_count = 30000;

// {"chain:address": [tier, ms], ...}; entries of another shape are left out, other text is an empty cache.
TierCache read_tier_cache(std::string_view text);
std::string write_tier_cache(const TierCache& cache);

// The exchange and tier of the address on the chain ("sol" included), or none for an address no label names as
// an exchange's. Node failures give the empty tier and cache nothing. The state and store must outlive it.
boost::asio::awaitable<std::optional<ExchangeSide>> exchange_side(RpcLink link, OnchainState& state, store::Store& store,
                                                                  std::int64_t now_ms, std::string chain,
                                                                  std::string address);

// Whether the address is a contract, asked of url once; a failure counts, and stays, as no code.
boost::asio::awaitable<bool> has_code(RpcLink link, OnchainState& state, std::string url, std::string address);

}  // namespace kestrune::onchain
