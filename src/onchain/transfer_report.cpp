/*
 * Turns a valued transfer into an alert and hands it out. transfer_sides looks up the exchange
 * wallet at each end and classifies the pair; transfer_alert joins that with the transfer's facts,
 * labels and grade; publish_alert stores the result and then sends it as an event. live_quotes
 * supplies the prices and volumes as a copy of the board.
 */
#include "onchain/transfer_report.hpp"

#include "feeds/feed_hub.hpp"
#include "feeds/feed_state.hpp"
#include "feeds/market_feed.hpp"
#include "onchain/address_tiers.hpp"
#include "onchain/wallet_labels.hpp"
#include "store/store.hpp"
#include "types/json_write.hpp"

namespace kestrune::onchain {
namespace {

constexpr std::string_view feed_kind = "onchain";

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

// The strings are taken by value so that the coroutine owns them while it is suspended in a
// look-up.
boost::asio::awaitable<TransferSides> transfer_sides(RpcLink link, feeds::FeedHub& hub, OnchainState& state,
                                                     std::string chain, std::string from, std::string to) {
  // Read once, so both sides are looked up against the same moment even when the first look-up
  // takes long.
  const auto now_ms = hub.clock().now_ms();
  TransferSides sides;
  sides.from = co_await exchange_side(link, state, hub.market_store(), now_ms, chain, from);
  sides.to = co_await exchange_side(link, state, hub.market_store(), now_ms, chain, to);
  sides.kind = classify_transfer(from, to, sides.from, sides.to);
  co_return sides;
}

Alert transfer_alert(const OnchainState& state, TransferFacts facts, const TransferSides& sides) {
  // Both labels must be read before the alert is built, because building it moves the chain and
  // the addresses out of facts.
  auto from_label = wallet_label(state, facts.chain, facts.from).value_or("");
  auto to_label = wallet_label(state, facts.chain, facts.to).value_or("");
  return Alert{.id = std::move(facts.id),
               .ts = facts.ts,
               .chain = std::move(facts.chain),
               .symbol = std::move(facts.symbol),
               .amount = facts.value.amount,
               .usd = facts.value.usd,
               .pct_mcap = facts.value.pct_mcap,
               .pct_vol = facts.value.pct_vol,
               .from = std::move(facts.from),
               .to = std::move(facts.to),
               .from_label = std::move(from_label),
               .to_label = std::move(to_label),
               .kind = sides.kind,
               .from_tier = sides.from ? sides.from->tier : "",
               .to_tier = sides.to ? sides.to->tier : "",
               .severity = std::string(transfer_severity(facts.value)),
               .tx = std::move(facts.tx)};
}

void publish_alert(feeds::FeedHub& hub, const Alert& alert) {
  auto object = alert.to_value();
  // The row's text has to be written before the object is moved into the event below.
  hub.market_store().insert_feed(alert.ts, std::string(feed_kind), alert.symbol, types::write_json(object));
  feeds::publish_feed_event(hub, feed_kind, std::move(object));
}

}  // namespace kestrune::onchain
