// The EVM chains the on-chain watcher follows, with their nodes, and the choice of nodes from the user's keys.
// Solana is not a row: it has its own public node and keyed providers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/endpoints.hpp"
#include "onchain/onchain_cfg.hpp"

namespace kestrune::onchain {

struct RpcNode {
  net::Endpoint endpoint;
  std::string_view path;  // after the endpoint's base; empty for its root
};

struct ChainInfo {
  std::string_view id;
  std::string_view name;
  std::string_view cg_platform;  // CoinGecko's asset-platform id
  std::span<const RpcNode> public_rpcs;  // in trying order
  std::optional<net::Endpoint> alchemy_net;  // Alchemy's host for the network; none where Alchemy has none
  std::uint64_t poll_public_s;
  std::uint64_t poll_alchemy_s;
  std::uint64_t window_blocks;  // the largest gap behind the head that a watcher closes by scanning
};

// Eight rows, in the order the watchers start and contracts are looked up.
std::span<const ChainInfo> chain_table();

std::optional<ChainInfo> chain_info(std::string_view id);
// "Solana" for "sol", the row's name for a chain id, "?" for any other text.
std::string_view chain_display_name(std::string_view id);

// The public nodes in order, with the keyed Alchemy node first for "eth" and last for the others.
std::vector<std::string> rpc_urls(const ChainInfo& chain, std::string_view alchemy_key);
// The keyed Solana node: Helius when its key is set, else Alchemy, else none.
std::optional<std::string> solana_rpc_url(const OnchainCfg& cfg);
std::string solana_public_url();

// The name a status text or log line gives an endpoint: "Alchemy", "Helius" or its host, never its path.
std::string endpoint_name(std::string_view url);

struct UsdtBase {
  std::string base;
  std::string symbol;
  double value = 0;
  bool operator==(const UsdtBase&) const = default;
};
// A symbol longer than 3 bytes that ends in "USDT", with its base.
std::optional<UsdtBase> usdt_base_entry(std::string_view symbol, double value);

}  // namespace kestrune::onchain
