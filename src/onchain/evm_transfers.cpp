/*
 * Takes the raw logs of one poll through a chain of filters, ordered so that the local checks come
 * before those that may wait on the network. Each log that becomes a candidate is matched to a
 * known token, valued, held against the report floor and the user's rules, and only then are its
 * two sides classified. What survives is published as one alert; what fails a check is skipped
 * without ending the loop.
 */
#include "onchain/evm_transfers.hpp"

#include <cmath>

#include <fmt/format.h>

#include "feeds/feed_hub.hpp"
#include "log/log.hpp"
#include "onchain/address_tiers.hpp"
#include "onchain/transfer_report.hpp"

namespace kestrune::onchain {
namespace {

// Topics 1 and 2 of a Transfer log hold sender and recipient. The index is not checked here, so
// the log must carry that many topics; one that is no string is converted as empty text.
std::string topic_text(const boost::json::object& log, std::size_t index) {
  const auto& topics = log.at("topics").get_array();
  return topic_to_address(topics[index].is_string() ? std::string_view(topics[index].get_string()) : "");
}

std::string log_index(const boost::json::object& log) {
  const auto* index = log.if_contains("logIndex");
  return index != nullptr && index->is_string() ? std::string(index->get_string()) : std::string();
}

}  // namespace

boost::asio::awaitable<void> evaluate_transfers(RpcLink link, feeds::FeedHub& hub, OnchainState& state,
                                                feeds::MarketFeed& market, ChainInfo chain, std::string url,
                                                std::vector<boost::json::value> logs) {
  // Settings and quotes are taken once, so candidates of one poll are judged alike even though the
  // loop suspends.
  const auto cfg = state.cfg();
  const auto candidates = collect_candidates(logs);
  const auto live = live_quotes(market);
  const std::string chain_id(chain.id);
  for (const auto& candidate : candidates) {
    const auto token = state.token(chain_id, candidate.token);
    if (!token) {
      continue;
    }
    const auto value = value_transfer(*token, live, candidate.raw_amount);
    // A value that is no finite number (an amount past any real supply) cannot be compared or stored.
    if (!std::isfinite(value.usd) || value.usd < report_floor(cfg)) {
      continue;
    }
    // The warning dereferences pct_mcap, so is_implausible may hold only for a value whose market
    // cap share is known.
    if (is_implausible(value)) {
      log::warn(onchain_target, "onchain: {} transfer of {:.0f} USD is {:.0f}% of its market cap, dropped as implausible (tx {})",
                token->symbol, value.usd, *value.pct_mcap, candidate.tx);
      continue;
    }
    if (!cfg.passes(value.usd, value.pct_mcap, value.pct_vol, "")) {
      continue;
    }
    const auto from = topic_text(candidate.log, 1);
    const auto to = topic_text(candidate.log, 2);
    auto sides = co_await transfer_sides(link, hub, state, chain_id, from, to);
    if (sides.kind == "internal" && !cfg.show_internal) {
      continue;
    }
    if (sides.kind == "wallet") {
      // Code lookups are made only for transfers no other class claimed, and the recipient is
      // asked about only when the sender has no code.
      bool contract = co_await has_code(link, state, url, from);
      if (!contract) {
        contract = co_await has_code(link, state, url, to);
      }
      if (contract) {
        sides.kind = "contract";
      }
    }
    // The log index keeps transfers of one transaction apart: logs 0x5 and 0x6 give ids that
    // differ only in their ending.
    publish_alert(hub, transfer_alert(state,
                                      {.id = fmt::format("{}:{}:{}", chain_id, candidate.tx, log_index(candidate.log)),
                                       .ts = transfer_time(candidate.log, hub.clock().now_ms()),
                                       .chain = chain_id,
                                       .symbol = token->symbol,
                                       .value = value,
                                       .from = from,
                                       .to = to,
                                       .tx = candidate.tx},
                                      sides));
  }
}

}  // namespace kestrune::onchain
