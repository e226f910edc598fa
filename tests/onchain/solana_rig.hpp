// A hub on virtual time with the fake public and keyed Solana nodes, the shared on-chain state (default settings
// with a Helius key) holding one watched mint, and a market feed, for the Solana watcher's and alerts' tests.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fakes/solana_node.hpp"
#include "feeds/market_feed.hpp"
#include "hub/hub_rig.hpp"
#include "onchain/onchain_alert.hpp"
#include "onchain/onchain_state.hpp"
#include "onchain/rpc_call.hpp"

namespace kestrune::testing {

// Ed25519 wallet keys, and an address derived as programs derive theirs (off the curve).
inline constexpr auto wallet_a = "AKnL4NNf3DGWZJS6cPknBuEGnVsV4A4m5tgebLHaRSZ9";
inline constexpr auto wallet_b = "9hSR6S7WPtxmTojgo6GG3k4yDPecgJY292j7xrsUGWBu";
inline constexpr auto wallet_c = "GyGKxMyg1p9SsHfm15MkNUu1u9TN2JtTspcdmrtGUdse";
inline constexpr auto derived = "7grij68mNp2ZHSqim8k1LMin5UfTgxpCxzNY3BNPTNbW";
inline constexpr auto mint = "BonkMint1111";
inline constexpr auto helius_url = "https://mainnet.helius-rpc.com/?api-key=testkey";
inline constexpr auto public_url = "https://api.mainnet-beta.solana.com";

class SolanaRig {
public:
  SolanaRig() {
    onchain::OnchainCfg cfg;
    cfg.helius_key = " testkey ";
    state_->set_cfg(cfg);
    // 1 token is worth 1 USD; 200000 tokens are 0.1 % of the cap and 3 % of the day's volume.
    set_token(onchain::OnchainToken{.symbol = "1000BONKUSDT", .mult = 1000, .mcap = 2e8, .vol24 = 2e5 / 0.03, .price = 1});
  }
  ~SolanaRig() { rig_.stop(); }
  SolanaRig(const SolanaRig&) = delete;
  SolanaRig& operator=(const SolanaRig&) = delete;

  // Node calls take real time while the tests move virtual time, so no call times out on it.
  onchain::RpcLink link() { return onchain::RpcLink{http_, std::chrono::hours(24)}; }

  void set_token(onchain::OnchainToken token) { state_->publish_tokens({{"sol", {{mint, std::move(token)}}}}); }
  void set_cfg(const std::function<void(onchain::OnchainCfg&)>& change) {
    auto cfg = state_->cfg();
    change(cfg);
    state_->set_cfg(cfg);
    ++state_->settings_rev;
  }
  std::string status() {
    const auto all = state_->status();
    const auto found = all.find("sol");
    return found == all.end() ? "" : (found->second.ok ? "ok " : "not ok ") + found->second.note;
  }
  std::vector<onchain::Alert> alerts() {
    std::vector<onchain::Alert> out;
    for (const auto& event : rig_.events().of("feed")) {
      if (auto alert = onchain::Alert::from_value(event.at("ev"))) {
        out.push_back(*alert);
      }
    }
    return out;
  }

  hub::testing::HubRig rig_{hub::testing::silent_streams()};
  hub::Hub* hub_ = &rig_.start();
  // The rig's own, gone before the hub's runtime (see OnchainRig).
  net::HttpClient http_ = net::HttpClient::create({.user_agent = std::string(net::product_user_agent)}).value();
  fakes::SolanaNode node_;
  std::shared_ptr<onchain::OnchainState> state_ = onchain::load_builtin_wallet_labels({});
  std::shared_ptr<feeds::MarketFeed> market_ = std::make_shared<feeds::MarketFeed>(feeds::LiveRules{});
};

}  // namespace kestrune::testing
