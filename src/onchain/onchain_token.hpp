// A watched token contract: the Binance futures symbol of its coin with that symbol's contract-size multiplier,
// the coin's CoinGecko market data and the token's decimals. The token table holds them by chain and address.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace kestrune::onchain {

struct OnchainToken {
  std::string symbol;  // the futures symbol, prefix included (1000PEPEUSDT)
  double mult = 1;     // the board price divided by this is the price of one token
  double mcap = 0;     // USD; 0 or less: unknown
  double vol24 = 0;    // USD; 0 or less: unknown
  double price = 0;    // USD per token
  std::int32_t decimals = 0;
  bool operator==(const OnchainToken&) const = default;
};

// chain id -> address (EVM in lower case, Solana mints as written) -> token.
using TokenTable = std::map<std::string, std::map<std::string, OnchainToken>>;

}  // namespace kestrune::onchain
