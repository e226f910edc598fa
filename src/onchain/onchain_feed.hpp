// The on-chain feed's cell of FeedState: on first use it reads the stored settings (the defaults when absent or
// unreadable, the stored text left as it is), builds the shared OnchainState with the built-in wallet labels,
// starts the on-chain tasks and logs "overview onchain: started".
#pragma once

#include <memory>

namespace kestrune::feeds {
class FeedHub;
class FeedState;
class MarketFeed;
}  // namespace kestrune::feeds

namespace kestrune::onchain {

class OnchainState;

// Spawns the token universe's task, one watcher per EVM chain in table order, the Solana watcher and the
// relabelling of stored alerts, each holding the state and the market feed; none is stopped.
void start_onchain_feed(feeds::FeedHub& hub, const std::shared_ptr<OnchainState>& state,
                        const std::shared_ptr<feeds::MarketFeed>& market);

// Gives the feed registry the on-chain cell's start; once, before the cell's first use.
void install_onchain_feed(feeds::FeedState& feeds);

// The running on-chain feed, started with the market feed it reads on first use.
std::shared_ptr<OnchainState> onchain_feed(feeds::FeedHub& hub);

}  // namespace kestrune::onchain
