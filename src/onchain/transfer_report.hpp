// The steps every chain's transfer alerts share once a transfer is valued and its two sides known: the exchange
// wallets on each side and the kind they give, the alert with its labels, tiers and grade, and its feed row and
// "feed" event of kind "onchain". And the board's quotes the valuation reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "onchain/onchain_alert.hpp"
#include "onchain/onchain_state.hpp"
#include "onchain/rpc_call.hpp"
#include "onchain/transfer_class.hpp"
#include "onchain/transfer_value.hpp"

namespace kestrune::feeds {
class FeedHub;
class MarketFeed;
}  // namespace kestrune::feeds

namespace kestrune::onchain {

// Every symbol's last price and daily volume on the board, fresh or not, copied under its lock.
LiveQuotes live_quotes(feeds::MarketFeed& market);

struct TransferSides {
  std::optional<ExchangeSide> from;
  std::optional<ExchangeSide> to;
  std::string kind;  // classify_transfer's; the caller may refine "wallet"
};

// The hub and state must outlive it.
boost::asio::awaitable<TransferSides> transfer_sides(RpcLink link, feeds::FeedHub& hub, OnchainState& state,
                                                     std::string chain, std::string from, std::string to);

struct TransferFacts {
  std::string id;
  std::int64_t ts = 0;
  std::string chain;
  std::string symbol;
  TransferValue value;
  std::string from;
  std::string to;
  std::string tx;
};

Alert transfer_alert(const OnchainState& state, TransferFacts facts, const TransferSides& sides);

// Stored as a feed row under the alert's symbol, then pushed; the row's outcome is not awaited.
void publish_alert(feeds::FeedHub& hub, const Alert& alert);

}  // namespace kestrune::onchain
