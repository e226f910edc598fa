// The on-chain watcher's main task: keeps the token universe current. Each cycle makes sure the coin list is
// cached, loads CoinGecko's market pages, then refreshes the published tokens' market data or, at most every
// six hours, maps the Binance perpetuals to their contracts anew. It reports each stage under the status "map".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "onchain/onchain_token.hpp"
#include "onchain/rpc_call.hpp"

namespace kestrune::feeds {
class FeedHub;
class MarketFeed;
}  // namespace kestrune::feeds

namespace kestrune::onchain {

class OnchainState;

// A full mapping is made when the last one is more than this old.
inline constexpr std::int64_t full_mapping_ms = 21600000;

// Whether a cycle maps anew rather than refreshing: more than six hours after the last mapping, or with no
// table published yet.
bool needs_full_mapping(std::int64_t now_ms, std::int64_t last_full_ms, bool mapped);

// "12 on Ethereum, 3 on Solana" in table order, with the total of tokens.
struct TokenCount {
  std::string text;
  std::size_t total = 0;
};
TokenCount count_tokens(const TokenTable& table);

// Never returns; the hub must outlive it. Settings saves do not restart it: the Alchemy key is read again at
// each full mapping.
boost::asio::awaitable<void> run_token_universe(RpcLink link, feeds::FeedHub& hub, std::shared_ptr<OnchainState> state,
                                                std::shared_ptr<feeds::MarketFeed> market);

}  // namespace kestrune::onchain
