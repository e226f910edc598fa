/*
 * Starts the on-chain tasks on demand and hands out the state they share. install_onchain_feed
 * registers a start function; onchain_feed asks for the cell, passing the live market feed, and
 * that start reads the settings, builds the state and spawns the tasks on the hub. The tasks and
 * the callers then work on the same OnchainState.
 */
#include "onchain/onchain_feed.hpp"

#include "feeds/feed_hub.hpp"
#include "feeds/feed_state.hpp"
#include "log/log.hpp"
#include "onchain/chains.hpp"
#include "onchain/evm_watcher.hpp"
#include "onchain/onchain_state.hpp"
#include "onchain/relabel_alerts.hpp"
#include "onchain/rpc_call.hpp"
#include "onchain/solana_watcher.hpp"
#include "onchain/token_universe.hpp"
#include "store/store.hpp"

namespace kestrune::onchain {
namespace {

OnchainCfg stored_cfg(store::Store& store) {
  const auto text = store.kv_get(std::string(onchain_cfg_key));
  if (!text) {
    return {};
  }
  return OnchainCfg::read_json(*text).value_or(OnchainCfg{});
}

}  // namespace

void start_onchain_feed(feeds::FeedHub& hub, const std::shared_ptr<OnchainState>& state,
                        const std::shared_ptr<feeds::MarketFeed>& market) {
  // Without a client no task is spawned, but the start function still returns the state, so the
  // settings can be read and replaced.
  const auto client = onchain_http_client();
  if (!client) {
    log::error(onchain_target, "http client");
    return;
  }
  const RpcLink link{**client};
  hub.spawn(run_token_universe(link, hub, state, market));
  for (const auto& chain : chain_table()) {
    hub.spawn(run_evm_watcher(link, hub, state, market, chain));
  }
  hub.spawn(run_solana_watcher(link, hub, state, market));
  hub.spawn(relabel_stored_alerts(link, hub, state));
}

void install_onchain_feed(feeds::FeedState& feeds) {
  feeds.set_start(feeds::FeedCell::onchain,
                  [](feeds::FeedHub& hub, const std::shared_ptr<feeds::MarketFeed>& market) -> std::shared_ptr<void> {
                    auto state = load_builtin_wallet_labels(stored_cfg(hub.market_store()));
                    start_onchain_feed(hub, state, market);
                    log::info(feeds::feeds_target, "overview onchain: started");
                    return state;
                  });
}

std::shared_ptr<OnchainState> onchain_feed(feeds::FeedHub& hub) {
  // The start function returns its state as a shared_ptr to void, so this cast is right only while
  // what it returns is an OnchainState.
  return std::static_pointer_cast<OnchainState>(
      hub.feeds().cell(hub, feeds::FeedCell::onchain, hub.feeds().live(hub)));
}

}  // namespace kestrune::onchain
