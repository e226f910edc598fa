// One EVM chain's watcher: polls a node for the newest block, fetches the Transfer logs of the chain's watched
// tokens for the blocks not yet seen and hands each successful poll's logs to the transfer evaluation. It keeps
// the chain's status text, moves to the next node after a failure (back to the first 900 s after it first
// left it) and learns from nodes' errors how many addresses and blocks one request may cover.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "onchain/chains.hpp"
#include "onchain/rpc_call.hpp"

namespace kestrune::feeds {
class FeedHub;
class MarketFeed;
}  // namespace kestrune::feeds

namespace kestrune::onchain {

class OnchainState;

inline constexpr std::string_view transfer_topic = "0xddf252ad1be2c89b69c2b068fc378daa952ba7f163c4a11628f55a4df523b3ef";

// The task body of one chain; never returns. The hub must outlive it.
boost::asio::awaitable<void> run_evm_watcher(RpcLink link, feeds::FeedHub& hub, std::shared_ptr<OnchainState> state,
                                             std::shared_ptr<feeds::MarketFeed> market, ChainInfo chain);

}  // namespace kestrune::onchain
