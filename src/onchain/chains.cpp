/*
 * Holds the fixed table of EVM chains and turns its rows, with the user's keys, into node URLs.
 * The table and what it points to are compile-time constants, so the spans and views handed out
 * stay valid for the whole run. Solana has no row and is served by branches and functions of its
 * own. URLs built with a key contain that key; endpoint_name gives the short name to show in their
 * place.
 */
#include "onchain/chains.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "net/ascii.hpp"

namespace kestrune::onchain {
namespace {

using net::Endpoint;

// The rows of chains keep spans into these arrays, so they need static storage and must stand
// above the table. Their order is the order in which rpc_urls lists the nodes.
constexpr std::array eth_rpcs{RpcNode{Endpoint::ethereum_publicnode, ""}, RpcNode{Endpoint::ethereum_llamarpc, ""},
                              RpcNode{Endpoint::ethereum_drpc, ""}};
constexpr std::array bsc_rpcs{RpcNode{Endpoint::bsc_publicnode, ""}, RpcNode{Endpoint::bsc_llamarpc, ""},
                              RpcNode{Endpoint::bsc_drpc, ""}};
constexpr std::array base_rpcs{RpcNode{Endpoint::base_publicnode, ""}, RpcNode{Endpoint::base_mainnet, ""},
                               RpcNode{Endpoint::base_drpc, ""}};
constexpr std::array arb_rpcs{RpcNode{Endpoint::arbitrum_publicnode, ""}, RpcNode{Endpoint::arbitrum_one, "/rpc"},
                              RpcNode{Endpoint::arbitrum_drpc, ""}};
constexpr std::array op_rpcs{RpcNode{Endpoint::optimism_publicnode, ""}, RpcNode{Endpoint::optimism_mainnet, ""},
                             RpcNode{Endpoint::optimism_drpc, ""}};
constexpr std::array polygon_rpcs{RpcNode{Endpoint::polygon_publicnode, ""}, RpcNode{Endpoint::polygon_drpc, ""}};
constexpr std::array avax_rpcs{RpcNode{Endpoint::avalanche_c_chain, "/ext/bc/C/rpc"},
                               RpcNode{Endpoint::avalanche_publicnode, ""}};
constexpr std::array hyper_rpcs{RpcNode{Endpoint::hyperevm, "/evm"}, RpcNode{Endpoint::hyperevm_drpc, ""}};

// Filled by position: the last three numbers are poll_public_s, poll_alchemy_s and window_blocks.
// All three have one type, so swapping those fields in ChainInfo without changing the rows would
// still compile.
constexpr std::array chains{
    ChainInfo{"eth", "Ethereum", "ethereum", eth_rpcs, Endpoint::alchemy_eth, 15, 24, 50},
    ChainInfo{"bsc", "BNB Chain", "binance-smart-chain", bsc_rpcs, Endpoint::alchemy_bnb, 10, 20, 800},
    ChainInfo{"base", "Base", "base", base_rpcs, Endpoint::alchemy_base, 15, 30, 300},
    ChainInfo{"arb", "Arbitrum", "arbitrum-one", arb_rpcs, Endpoint::alchemy_arb, 15, 30, 2400},
    ChainInfo{"op", "Optimism", "optimistic-ethereum", op_rpcs, Endpoint::alchemy_opt, 15, 30, 300},
    ChainInfo{"polygon", "Polygon", "polygon-pos", polygon_rpcs, Endpoint::alchemy_polygon, 15, 30, 300},
    ChainInfo{"avax", "Avalanche", "avalanche", avax_rpcs, Endpoint::alchemy_avax, 15, 30, 400},
    ChainInfo{"hyper", "HyperEVM", "hyperevm", hyper_rpcs, std::nullopt, 15, 15, 600},
};

constexpr std::string_view secure_scheme = "https://";
constexpr std::string_view alchemy_domain = ".alchemy.com";

// Shared by the EVM nodes and the Solana one.
std::string keyed_path(std::string_view key) { return fmt::format("/v2/{}", key); }

std::string node_url(const RpcNode& node) { return fmt::format("{}{}", net::endpoint_base(node.endpoint), node.path); }

}  // namespace

std::span<const ChainInfo> chain_table() { return chains; }

std::optional<ChainInfo> chain_info(std::string_view id) {
  const auto found = std::ranges::find(chains, id, &ChainInfo::id);
  if (found == chains.end()) {
    return std::nullopt;
  }
  return *found;
}

std::string_view chain_display_name(std::string_view id) {
  if (id == "sol") {
    return "Solana";
  }
  const auto chain = chain_info(id);
  // The local copy of the row ends here, but its name views a string literal, so the returned view
  // stays valid.
  return chain ? chain->name : "?";
}

std::vector<std::string> rpc_urls(const ChainInfo& chain, std::string_view alchemy_key) {
  std::vector<std::string> urls;
  for (const auto& node : chain.public_rpcs) {
    urls.push_back(node_url(node));
  }
  // Trimmed first, so a key of spaces alone counts as no key.
  const auto key = net::trim_ascii(alchemy_key);
  if (key.empty() || !chain.alchemy_net) {
    return urls;
  }
  auto keyed = fmt::format("{}{}", net::endpoint_base(*chain.alchemy_net), keyed_path(key));
  // With a key, "eth" gives four URLs with the keyed one at the front, and "polygon" three with it
  // at the end. Callers that try the list in order thus reach the keyed node first only on "eth".
  if (chain.id == "eth") {
    urls.insert(urls.begin(), std::move(keyed));
  } else {
    urls.push_back(std::move(keyed));
  }
  return urls;
}

std::optional<std::string> solana_rpc_url(const OnchainCfg& cfg) {
  // Helius takes its key in the query and Alchemy in the path, so either URL holds a secret as a
  // whole.
  if (const auto helius = net::trim_ascii(cfg.helius_key); !helius.empty()) {
    return fmt::format("{}/?api-key={}", net::endpoint_base(Endpoint::helius_solana), helius);
  }
  if (const auto alchemy = net::trim_ascii(cfg.alchemy_key); !alchemy.empty()) {
    return fmt::format("{}{}", net::endpoint_base(Endpoint::alchemy_solana), keyed_path(alchemy));
  }
  return std::nullopt;
}

std::string solana_public_url() { return std::string(net::endpoint_base(Endpoint::solana_mainnet)); }

std::string endpoint_name(std::string_view url) {
  auto rest = url;
  // A loop, because a scheme written twice would otherwise leave "https:" as the host, cut at the
  // first slash.
  while (rest.starts_with(secure_scheme)) {
    rest.remove_prefix(secure_scheme.size());
  }
  // A query can carry a key too, so the host ends there as well as at the path.
  const auto host = rest.substr(0, rest.find_first_of("/?#"));
  const auto bare_host = host.substr(0, host.find(':'));
  // The domain starts with a dot, so a host that merely ends in the same letters does not match.
  if (bare_host.ends_with(alchemy_domain)) {
    return "Alchemy";
  }
  if (url.find("helius") != std::string_view::npos) {
    return "Helius";
  }
  return std::string(host);
}

std::optional<UsdtBase> usdt_base_entry(std::string_view symbol, double value) {
  constexpr std::string_view quote = "USDT";
  // "BTCUSDT" gives the base "BTC". The ending is matched in upper case only, so "btcusdt" gives
  // none.
  if (symbol.size() <= 3 || !symbol.ends_with(quote)) {
    return std::nullopt;
  }
  return UsdtBase{std::string(symbol.substr(0, symbol.size() - quote.size())), std::string(symbol), value};
}

}  // namespace kestrune::onchain
