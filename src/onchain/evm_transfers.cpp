#include "onchain/evm_transfers.hpp"

#include <cmath>

#include <fmt/format.h>

#include "feeds/feed_hub.hpp"
#include "feeds/feed_state.hpp"
#include "feeds/market_feed.hpp"
#include "log/log.hpp"
#include "onchain/address_tiers.hpp"
#include "onchain/onchain_alert.hpp"
#include "onchain/transfer_class.hpp"
#include "onchain/wallet_labels.hpp"
#include "store/store.hpp"
#include "types/json_write.hpp"

namespace kestrune::onchain {
namespace {

constexpr std::string_view feed_kind = "onchain";

std::string topic_text(const boost::json::object& log, std::size_t index) {
  const auto& topics = log.at("topics").get_array();
  return topic_to_address(topics[index].is_string() ? std::string_view(topics[index].get_string()) : "");
}

std::string log_index(const boost::json::object& log) {
  const auto* index = log.if_contains("logIndex");
  return index != nullptr && index->is_string() ? std::string(index->get_string()) : std::string();
}

}  // namespace

LiveQuotes live_quotes(feeds::MarketFeed& market) {
  return market.with_board([](const feeds::MarketBoard& board) {
    LiveQuotes quotes;
    for (const auto& [symbol, tick] : board.ticks) {
      quotes.emplace(symbol, LiveQuote{.price = tick.price, .vol24 = tick.vol24_usd});
    }
    return quotes;
  });
}

boost::asio::awaitable<void> evaluate_transfers(RpcLink link, feeds::FeedHub& hub, OnchainState& state,
                                                feeds::MarketFeed& market, ChainInfo chain, std::string url,
                                                std::vector<boost::json::value> logs) {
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
    const auto now_ms = hub.clock().now_ms();
    const auto side_from = co_await exchange_side(link, state, hub.market_store(), now_ms, chain_id, from);
    const auto side_to = co_await exchange_side(link, state, hub.market_store(), now_ms, chain_id, to);
    std::string kind(classify_transfer(from, to, side_from, side_to));
    if (kind == "internal" && !cfg.show_internal) {
      continue;
    }
    if (kind == "wallet") {
      bool contract = co_await has_code(link, state, url, from);
      if (!contract) {
        contract = co_await has_code(link, state, url, to);
      }
      if (contract) {
        kind = "contract";
      }
    }
    const Alert alert{.id = fmt::format("{}:{}:{}", chain_id, candidate.tx, log_index(candidate.log)),
                      .ts = transfer_time(candidate.log, hub.clock().now_ms()),
                      .chain = chain_id,
                      .symbol = token->symbol,
                      .amount = value.amount,
                      .usd = value.usd,
                      .pct_mcap = value.pct_mcap,
                      .pct_vol = value.pct_vol,
                      .from = from,
                      .to = to,
                      .from_label = wallet_label(state, chain_id, from).value_or(""),
                      .to_label = wallet_label(state, chain_id, to).value_or(""),
                      .kind = kind,
                      .from_tier = side_from ? side_from->tier : "",
                      .to_tier = side_to ? side_to->tier : "",
                      .severity = std::string(transfer_severity(value)),
                      .tx = candidate.tx};
    auto object = alert.to_value();
    hub.market_store().insert_feed(alert.ts, std::string(feed_kind), alert.symbol, types::write_json(object));
    feeds::publish_feed_event(hub, feed_kind, std::move(object));
  }
}

}  // namespace kestrune::onchain
