// The Solana holder watcher: learns the largest holders of each watched mint through the keyed node (12 hours a
// list, 4 lists a cycle, kept under "onchain_sol_holders"), reads their balances and the followed accounts'
// (kept under "onchain_sol_follow") every 30 s and hands each change to the transfer evaluation. It reports
// only through the status "sol".
#pragma once

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "onchain/rpc_call.hpp"

namespace kestrune::feeds {
class FeedHub;
class MarketFeed;
}  // namespace kestrune::feeds

namespace kestrune::onchain {

class OnchainState;

// The task body; never returns. The hub must outlive it.
boost::asio::awaitable<void> run_solana_watcher(RpcLink link, feeds::FeedHub& hub, std::shared_ptr<OnchainState> state,
                                                std::shared_ptr<feeds::MarketFeed> market);

}  // namespace kestrune::onchain
