// The Transfer logs of one successful poll turned into alerts: valued, held against the user's rules, classed by
// the exchange wallets on each side, graded, stored as feed rows of kind "onchain" and pushed as "feed" events.
#pragma once

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "onchain/chains.hpp"
#include "onchain/onchain_state.hpp"
#include "onchain/rpc_call.hpp"
#include "onchain/transfer_value.hpp"

namespace kestrune::feeds {
class FeedHub;
class MarketFeed;
}  // namespace kestrune::feeds

namespace kestrune::onchain {

// Runs in the chain's watcher task; hub, state and market must outlive it. url is the poll's endpoint, which
// the contract checks ask. Failures are absorbed candidate by candidate.
boost::asio::awaitable<void> evaluate_transfers(RpcLink link, feeds::FeedHub& hub, OnchainState& state,
                                                feeds::MarketFeed& market, ChainInfo chain, std::string url,
                                                std::vector<boost::json::value> logs);

}  // namespace kestrune::onchain
