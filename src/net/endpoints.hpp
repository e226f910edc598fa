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
  defillama_datasets_rest,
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
    EndpointInfo{Endpoint::defillama_datasets_rest, "defillama_datasets_rest", "https://defillama-datasets.llama.fi"},
};

// Rows are kept in enum order so a missing or misplaced row fails the build.
constexpr bool endpoint_table_in_order() {
  for (std::size_t index = 0; index < endpoint_table.size(); ++index) {
    if (static_cast<std::size_t>(endpoint_table[index].id) != index) {
      return false;
    }
  }
  return endpoint_table.size() == static_cast<std::size_t>(Endpoint::defillama_datasets_rest) + 1;
}
static_assert(endpoint_table_in_order());

constexpr std::string_view endpoint_base(Endpoint id) {
  return endpoint_table[static_cast<std::size_t>(id)].base;
}

}  // namespace kestrune::net
