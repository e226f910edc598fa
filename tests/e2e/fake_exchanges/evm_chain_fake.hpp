// Ethereum's public nodes as the fakes serve them, for the program's on-chain watcher: a block every 12 s of
// wall-clock time, and in each block the same seven scripted Transfer logs of the fake BTC token (8 decimals),
// one of each kind of move the watcher tells apart, at sizes against the fake market cap that give every
// severity. Exchange wallets are the built-in Binance 9 (hot: it has sent often), Binance 14 (cold) and OKX 2.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::e2e {

// The fake token contract of BTC on Ethereum, as the coin list names it.
inline constexpr std::string_view fake_btc_contract = "0x2260fac5e5542a773aa44fbcfedf7c193bc2c599";

// Whether the host is one of Ethereum's public nodes.
bool is_evm_node_host(std::string_view host);

// The node's answer to a JSON-RPC call or batch at now_ms: "eth_blockNumber", "eth_getLogs", "eth_call"
// (decimals), "eth_getTransactionCount" and "eth_getCode"; none for a body that is no call.
std::optional<std::string> evm_node_answer(std::string_view body, std::int64_t now_ms);

}  // namespace kestrune::e2e
