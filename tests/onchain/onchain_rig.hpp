// A hub on virtual time with fake EVM nodes under the given hosts, the shared on-chain state (built-in labels,
// default settings) and a market feed, for the on-chain tasks' tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fakes/evm_node.hpp"
#include "feeds/market_feed.hpp"
#include "hub/hub_rig.hpp"
#include "onchain/onchain_state.hpp"
#include "onchain/rpc_call.hpp"

namespace kestrune::testing {

class OnchainRig {
public:
  explicit OnchainRig(std::vector<std::string> hosts) : node_(std::move(hosts)) {}
  ~OnchainRig() { rig_.stop(); }
  OnchainRig(const OnchainRig&) = delete;
  OnchainRig& operator=(const OnchainRig&) = delete;

  static onchain::RpcLink link() { return onchain::RpcLink{**onchain::onchain_http_client()}; }

  hub::testing::HubRig rig_{hub::testing::silent_streams()};
  hub::Hub* hub_ = &rig_.start();
  fakes::EvmNode node_;
  std::shared_ptr<onchain::OnchainState> state_ = onchain::load_builtin_wallet_labels({});
  std::shared_ptr<feeds::MarketFeed> market_ = std::make_shared<feeds::MarketFeed>(feeds::LiveRules{});
};

}  // namespace kestrune::testing
