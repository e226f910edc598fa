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

  onchain::RpcLink link() { return onchain::RpcLink{http_}; }

  hub::testing::HubRig rig_{hub::testing::silent_streams()};
  hub::Hub* hub_ = &rig_.start();
  // The rig's own, gone before the hub's runtime: a client's thread posts its answers into that runtime, and the
  // process's shared client would go on doing so while a later test's runtime is torn down under it.
  net::HttpClient http_ = net::HttpClient::create({.user_agent = std::string(net::product_user_agent)}).value();
  fakes::EvmNode node_;
  std::shared_ptr<onchain::OnchainState> state_ = onchain::load_builtin_wallet_labels({});
  std::shared_ptr<feeds::MarketFeed> market_ = std::make_shared<feeds::MarketFeed>(feeds::LiveRules{});
};

}  // namespace kestrune::testing
