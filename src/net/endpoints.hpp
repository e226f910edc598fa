// Every REST base and WebSocket base the program talks to, in one table. Callers append the paths of their
// requests; tests redirect the hosts with the connect-to override (net_overrides.hpp) and keep these URLs.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace kestrune::net {

enum class Endpoint {
  binance_futures_rest,
  binance_futures_ws,
  binance_spot_rest,
  binance_spot_ws,
  bybit_rest,
  bybit_ws,
  okx_rest,
  okx_ws,
  bitget_rest,
  bitget_ws,
  gate_rest,
  gate_spot_ws,
  gate_futures_ws,
  mexc_contract_rest,
  mexc_contract_ws,
  htx_spot_rest,
  htx_spot_ws,
  htx_swap_rest,
  htx_swap_ws,
  kucoin_spot_rest,
  kucoin_futures_rest,
  coingecko_rest,
  // The trainer's Bitunix history client.
  bitunix_futures_rest,
  // JSON-RPC nodes of the on-chain watcher: public ones first, then the keyed providers.
  ethereum_publicnode,
  ethereum_llamarpc,
  ethereum_drpc,
  bsc_publicnode,
  bsc_llamarpc,
  bsc_drpc,
  base_publicnode,
  base_mainnet,
  base_drpc,
  arbitrum_publicnode,
  arbitrum_one,
  arbitrum_drpc,
  optimism_publicnode,
  optimism_mainnet,
  optimism_drpc,
  polygon_publicnode,
  polygon_drpc,
  avalanche_c_chain,
  avalanche_publicnode,
  hyperevm,
  hyperevm_drpc,
  solana_mainnet,
  helius_solana,
  alchemy_eth,
  alchemy_bnb,
  alchemy_base,
  alchemy_arb,
  alchemy_opt,
  alchemy_polygon,
  alchemy_avax,
  alchemy_solana,
  defillama_datasets_rest,
  defillama_site,
  // News services and Telegram's public channel pages.
  tree_news_ws,
  tree_news_rest,
  bwe_news_ws,
  bwe_news_rss,
  telegram_web,
  // The maker's downloads: the update manifest and packages.
  kestrune_downloads,
};

struct EndpointInfo {
  Endpoint id;
  std::string_view name;
  std::string_view base;  // scheme, host and a port only where the service needs one; no trailing slash
};

inline constexpr std::array endpoint_table{
    EndpointInfo{Endpoint::binance_futures_rest, "binance_futures_rest", "https://fapi.binance.com"},
    EndpointInfo{Endpoint::binance_futures_ws, "binance_futures_ws", "wss://fstream.binance.com"},
    EndpointInfo{Endpoint::binance_spot_rest, "binance_spot_rest", "https://api.binance.com"},
    EndpointInfo{Endpoint::binance_spot_ws, "binance_spot_ws", "wss://stream.binance.com:9443"},
    EndpointInfo{Endpoint::bybit_rest, "bybit_rest", "https://api.bybit.com"},
    EndpointInfo{Endpoint::bybit_ws, "bybit_ws", "wss://stream.bybit.com"},
    EndpointInfo{Endpoint::okx_rest, "okx_rest", "https://www.okx.com"},
    EndpointInfo{Endpoint::okx_ws, "okx_ws", "wss://ws.okx.com:8443"},
    EndpointInfo{Endpoint::bitget_rest, "bitget_rest", "https://api.bitget.com"},
    EndpointInfo{Endpoint::bitget_ws, "bitget_ws", "wss://ws.bitget.com"},
    EndpointInfo{Endpoint::gate_rest, "gate_rest", "https://api.gateio.ws"},
    EndpointInfo{Endpoint::gate_spot_ws, "gate_spot_ws", "wss://api.gateio.ws"},
    EndpointInfo{Endpoint::gate_futures_ws, "gate_futures_ws", "wss://fx-ws.gateio.ws"},
    EndpointInfo{Endpoint::mexc_contract_rest, "mexc_contract_rest", "https://contract.mexc.com"},
    EndpointInfo{Endpoint::mexc_contract_ws, "mexc_contract_ws", "wss://contract.mexc.com"},
    EndpointInfo{Endpoint::htx_spot_rest, "htx_spot_rest", "https://api.huobi.pro"},
    EndpointInfo{Endpoint::htx_spot_ws, "htx_spot_ws", "wss://api.huobi.pro"},
    EndpointInfo{Endpoint::htx_swap_rest, "htx_swap_rest", "https://api.hbdm.com"},
    EndpointInfo{Endpoint::htx_swap_ws, "htx_swap_ws", "wss://api.hbdm.com"},
    EndpointInfo{Endpoint::kucoin_spot_rest, "kucoin_spot_rest", "https://api.kucoin.com"},
    EndpointInfo{Endpoint::kucoin_futures_rest, "kucoin_futures_rest", "https://api-futures.kucoin.com"},
    EndpointInfo{Endpoint::coingecko_rest, "coingecko_rest", "https://api.coingecko.com"},
    EndpointInfo{Endpoint::bitunix_futures_rest, "bitunix_futures_rest", "https://fapi.bitunix.com"},
    EndpointInfo{Endpoint::ethereum_publicnode, "ethereum_publicnode", "https://ethereum-rpc.publicnode.com"},
    EndpointInfo{Endpoint::ethereum_llamarpc, "ethereum_llamarpc", "https://eth.llamarpc.com"},
    EndpointInfo{Endpoint::ethereum_drpc, "ethereum_drpc", "https://eth.drpc.org"},
    EndpointInfo{Endpoint::bsc_publicnode, "bsc_publicnode", "https://bsc-rpc.publicnode.com"},
    EndpointInfo{Endpoint::bsc_llamarpc, "bsc_llamarpc", "https://binance.llamarpc.com"},
    EndpointInfo{Endpoint::bsc_drpc, "bsc_drpc", "https://bsc.drpc.org"},
    EndpointInfo{Endpoint::base_publicnode, "base_publicnode", "https://base-rpc.publicnode.com"},
    EndpointInfo{Endpoint::base_mainnet, "base_mainnet", "https://mainnet.base.org"},
    EndpointInfo{Endpoint::base_drpc, "base_drpc", "https://base.drpc.org"},
    EndpointInfo{Endpoint::arbitrum_publicnode, "arbitrum_publicnode", "https://arbitrum-one-rpc.publicnode.com"},
    EndpointInfo{Endpoint::arbitrum_one, "arbitrum_one", "https://arb1.arbitrum.io"},
    EndpointInfo{Endpoint::arbitrum_drpc, "arbitrum_drpc", "https://arbitrum.drpc.org"},
    EndpointInfo{Endpoint::optimism_publicnode, "optimism_publicnode", "https://optimism-rpc.publicnode.com"},
    EndpointInfo{Endpoint::optimism_mainnet, "optimism_mainnet", "https://mainnet.optimism.io"},
    EndpointInfo{Endpoint::optimism_drpc, "optimism_drpc", "https://optimism.drpc.org"},
    EndpointInfo{Endpoint::polygon_publicnode, "polygon_publicnode", "https://polygon-bor-rpc.publicnode.com"},
    EndpointInfo{Endpoint::polygon_drpc, "polygon_drpc", "https://polygon.drpc.org"},
    EndpointInfo{Endpoint::avalanche_c_chain, "avalanche_c_chain", "https://api.avax.network"},
    EndpointInfo{Endpoint::avalanche_publicnode, "avalanche_publicnode", "https://avalanche-c-chain-rpc.publicnode.com"},
    EndpointInfo{Endpoint::hyperevm, "hyperevm", "https://rpc.hyperliquid.xyz"},
    EndpointInfo{Endpoint::hyperevm_drpc, "hyperevm_drpc", "https://hyperliquid.drpc.org"},
    EndpointInfo{Endpoint::solana_mainnet, "solana_mainnet", "https://api.mainnet-beta.solana.com"},
    EndpointInfo{Endpoint::helius_solana, "helius_solana", "https://mainnet.helius-rpc.com"},
    EndpointInfo{Endpoint::alchemy_eth, "alchemy_eth", "https://eth-mainnet.g.alchemy.com"},
    EndpointInfo{Endpoint::alchemy_bnb, "alchemy_bnb", "https://bnb-mainnet.g.alchemy.com"},
    EndpointInfo{Endpoint::alchemy_base, "alchemy_base", "https://base-mainnet.g.alchemy.com"},
    EndpointInfo{Endpoint::alchemy_arb, "alchemy_arb", "https://arb-mainnet.g.alchemy.com"},
    EndpointInfo{Endpoint::alchemy_opt, "alchemy_opt", "https://opt-mainnet.g.alchemy.com"},
    EndpointInfo{Endpoint::alchemy_polygon, "alchemy_polygon", "https://polygon-mainnet.g.alchemy.com"},
    EndpointInfo{Endpoint::alchemy_avax, "alchemy_avax", "https://avax-mainnet.g.alchemy.com"},
    EndpointInfo{Endpoint::alchemy_solana, "alchemy_solana", "https://solana-mainnet.g.alchemy.com"},
    EndpointInfo{Endpoint::defillama_datasets_rest, "defillama_datasets_rest", "https://defillama-datasets.llama.fi"},
    EndpointInfo{Endpoint::defillama_site, "defillama_site", "https://defillama.com"},
    EndpointInfo{Endpoint::tree_news_ws, "tree_news_ws", "wss://news.treeofalpha.com"},
    EndpointInfo{Endpoint::tree_news_rest, "tree_news_rest", "https://news.treeofalpha.com"},
    EndpointInfo{Endpoint::bwe_news_ws, "bwe_news_ws", "wss://bwenews-api.bwe-ws.com"},
    EndpointInfo{Endpoint::bwe_news_rss, "bwe_news_rss", "https://rss-public.bwe-ws.com"},
    EndpointInfo{Endpoint::telegram_web, "telegram_web", "https://t.me"},
    EndpointInfo{Endpoint::kestrune_downloads, "kestrune_downloads", "https://kestrune.app"},
};

// Rows are kept in enum order so a missing or misplaced row fails the build.
constexpr bool endpoint_table_in_order() {
  for (std::size_t index = 0; index < endpoint_table.size(); ++index) {
    if (static_cast<std::size_t>(endpoint_table[index].id) != index) {
      return false;
    }
  }
  return endpoint_table.size() == static_cast<std::size_t>(Endpoint::kestrune_downloads) + 1;
}
static_assert(endpoint_table_in_order());

constexpr std::string_view endpoint_base(Endpoint id) {
  return endpoint_table[static_cast<std::size_t>(id)].base;
}

}  // namespace kestrune::net
