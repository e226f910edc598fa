/*
 * Turns one balance change into a published transfer alert. The change is valued and tested first,
 * and only a passing one costs node calls: the account's latest signature and transaction are
 * fetched, the other side is picked from the per-owner deltas, both sides are classed, and the
 * rules are applied again with the class found. A failed look-up leaves the signature or
 * counterparty empty instead of ending the work. After publishing, an outflow to an unlabelled
 * wallet adds that wallet's token accounts to the caller's new_follows.
 */
#include "onchain/solana_transfers.hpp"

#include <cmath>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <fmt/format.h>

#include "feeds/feed_hub.hpp"
#include "onchain/curve_point.hpp"
#include "onchain/onchain_state.hpp"
#include "onchain/transfer_report.hpp"
#include "types/checked_math.hpp"

namespace kestrune::onchain {
namespace {

// Solana gives blockTime in seconds, while a match's ts is in milliseconds.
constexpr std::int64_t block_time_ms = 1000;

boost::asio::awaitable<TxMatch> find_transaction(RpcLink link, const std::vector<std::string>& endpoints,
                                                 const WatchedAccount& watched, bool outflow, std::int64_t now_ms) {
  for (const auto& url : endpoints) {
    const boost::json::array params{watched.acct, boost::json::object{{"limit", 1}}};
    const auto answer = co_await rpc_call(link, url, "getSignaturesForAddress", params);
    if (!answer || !answer->is_array() || answer->get_array().empty()) {
      continue;
    }
    const auto* first = answer->get_array().front().if_object();
    const auto* signature = first != nullptr ? first->if_contains("signature") : nullptr;
    if (signature == nullptr || !signature->is_string()) {
      // Unlike a failed call or an empty list, an entry without a signature ends the search: the
      // result is the empty match stamped now_ms.
      break;
    }
    TxMatch match{.signature = std::string(signature->get_string()), .ts = now_ms};
    if (const auto* time = first->if_contains("blockTime"); time != nullptr && time->is_int64()) {
      match.ts = types::sat_mul(time->get_int64(), block_time_ms);
    }
    const boost::json::array tx_params{match.signature, boost::json::object{{"encoding", "jsonParsed"},
                                                                           {"maxSupportedTransactionVersion", 1},
                                                                           {"commitment", "confirmed"}}};
    // Asked of the endpoint that gave the signature; if it fails, the match is still returned,
    // with signature and time but no counterparty.
    const auto tx = co_await rpc_call(link, url, "getTransaction", tx_params);
    if (tx) {
      match.counterparty = pick_counterparty(solana_token_deltas(*tx, watched.mint), watched.owner, outflow);
      // Ordinary wallet keys are points on the ed25519 curve, whereas program-derived addresses
      // lie off it by design.
      match.counterparty_is_wallet = match.counterparty && is_on_curve(*match.counterparty);
    }
    co_return match;
  }
  co_return TxMatch{.ts = now_ms};
}

boost::asio::awaitable<void> follow_receiver(RpcLink link, const std::vector<std::string>& endpoints,
                                             const std::string& owner, const std::string& mint, std::int64_t until,
                                             std::vector<Followed>& new_follows) {
  for (const auto& url : endpoints) {
    const boost::json::array params{owner, boost::json::object{{"mint", mint}},
                                    boost::json::object{{"encoding", "jsonParsed"}}};
    const auto answer = co_await rpc_call(link, url, "getTokenAccountsByOwner", params);
    if (!answer) {
      continue;
    }
    const auto* object = answer->if_object();
    const auto* value = object != nullptr ? object->if_contains("value") : nullptr;
    // The first endpoint that answers decides, even when it lists no accounts; a missing value is
    // read as null and gives none.
    for (auto& pubkey : owner_account_pubkeys(value != nullptr ? *value : boost::json::value())) {
      new_follows.push_back({std::move(pubkey), owner, mint, until});
    }
    co_return;
  }
}

}  // namespace

std::optional<std::string> pick_counterparty(const std::unordered_map<std::string, double>& deltas,
                                             std::string_view watched_owner, bool outflow) {
  std::optional<std::string> best;
  double best_size = 0;
  for (const auto& [owner, change] : deltas) {
    // The negated comparisons skip a NaN change as well as one of the wrong sign.
    if (owner == watched_owner || (outflow ? !(change > 0) : !(change < 0))) {
      continue;
    }
    // In an outflow by W with deltas W -10, A +7 and B +3, W is skipped and A wins. An equal size
    // replaces the earlier pick, so a tie depends on the map's unspecified iteration order.
    if (!best || std::abs(change) >= best_size) {
      best = owner;
      best_size = std::abs(change);
    }
  }
  return best;
}

boost::asio::awaitable<void> evaluate_balance_change(RpcLink link, feeds::FeedHub& hub, OnchainState& state,
                                                     const OnchainCfg& cfg, WatchedAccount watched, double delta,
                                                     const LiveQuotes& ticks, const std::vector<std::string>& endpoints,
                                                     std::vector<Followed>& new_follows) {
  const auto token = state.token(sol_chain, watched.mint);
  if (!token) {
    co_return;
  }
  const auto value = value_amount(*token, ticks, std::abs(delta));
  // The other side isn't known yet, so "wallet" is assumed as the kind; the kind found is tested
  // after the look-up.
  if (is_implausible(value) || !cfg.passes(value.usd, value.pct_mcap, value.pct_vol, "wallet")) {
    co_return;
  }
  const bool outflow = delta < 0;
  const auto match = co_await find_transaction(link, endpoints, watched, outflow, hub.clock().now_ms());
  const auto other = match.counterparty.value_or("");
  auto from = outflow ? watched.owner : other;
  auto to = outflow ? other : watched.owner;
  auto sides = co_await transfer_sides(link, hub, state, std::string(sol_chain), from, to);
  // Must come before the second rule check and the alert, as both use the kind: an off-curve
  // counterparty is no wallet even if transfer_sides called it one.
  if (sides.kind == "wallet" && match.counterparty && !match.counterparty_is_wallet) {
    sides.kind = "contract";
  }
  if (!cfg.passes(value.usd, value.pct_mcap, value.pct_vol, sides.kind)) {
    co_return;
  }
  // The account is part of the id, so one transaction that moves two watched accounts gives two
  // distinct ids.
  const auto alert = transfer_alert(state,
                                    {.id = fmt::format("sol:{}:{}", match.signature, watched.acct),
                                     .ts = match.ts,
                                     .chain = std::string(sol_chain),
                                     .symbol = token->symbol,
                                     .value = value,
                                     .from = std::move(from),
                                     .to = std::move(to),
                                     .tx = match.signature},
                                    sides);
  publish_alert(hub, alert);
  // Reads the receiver from the alert, since the local one was moved from above.
  if (outflow && match.counterparty_is_wallet && alert.to_label.empty() && !alert.to.empty()) {
    co_await follow_receiver(link, endpoints, alert.to, watched.mint, types::sat_add(hub.clock().now_ms(), follow_ms),
                             new_follows);
  }
}

}  // namespace kestrune::onchain
