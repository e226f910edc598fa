// One watched Solana token account's balance change turned into an alert: valued and held against the user's
// rules before any node is asked, its transaction and the wallet on the other side looked up, classed and graded
// as on the EVM chains, stored and pushed. An outflow to an unlabelled wallet has that wallet's accounts of the
// token followed for a day.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "onchain/onchain_cfg.hpp"
#include "onchain/rpc_call.hpp"
#include "onchain/solana_accounts.hpp"
#include "onchain/transfer_value.hpp"

namespace kestrune::feeds {
class FeedHub;
}

namespace kestrune::onchain {

class OnchainState;

inline constexpr std::int64_t follow_ms = 86400000;

// The latest transaction of a token account, as the first endpoint that knows one tells it.
struct TxMatch {
  std::string signature;  // empty when none was found
  std::int64_t ts = 0;    // its block time, else the time of the look-up
  std::optional<std::string> counterparty;
  bool counterparty_is_wallet = false;
};

// The owner other than the watched one whose change ran against it (received in an outflow, sent in an inflow),
// the largest; of equal ones the last met.
std::optional<std::string> pick_counterparty(const std::unordered_map<std::string, double>& deltas,
                                             std::string_view watched_owner, bool outflow);

// Runs in the watcher's task, which awaits it; every reference must outlive it. Failures are absorbed.
boost::asio::awaitable<void> evaluate_balance_change(RpcLink link, feeds::FeedHub& hub, OnchainState& state,
                                                     const OnchainCfg& cfg, WatchedAccount watched, double delta,
                                                     const LiveQuotes& ticks, const std::vector<std::string>& endpoints,
                                                     std::vector<Followed>& new_follows);

}  // namespace kestrune::onchain
