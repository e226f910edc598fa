/*
 * Feeds hand-made token transfer logs to evaluate_transfers and reads back the alerts that reach
 * the event feed. The fixture publishes one token and three labelled exchange addresses, and a
 * fake node supplies sent counts and contract code, which decide the tiers and kinds. The derived
 * fixture calls exchange_side directly and seeds its stored cache to test expiry and failures.
 * Answers can be cached, so a test sets the node's replies before the first lookup of an address.
 */
#include "onchain/evm_transfers.hpp"

#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "onchain/address_tiers.hpp"
#include "onchain/onchain_alert.hpp"
#include "onchain/onchain_rig.hpp"
#include "store/store.hpp"

namespace kestrune::onchain {
namespace {

using namespace std::chrono_literals;

constexpr auto token = "0x1111111111111111111111111111111111111111";
constexpr auto wallet = "0x2222222222222222222222222222222222222222";
constexpr auto exchange = "0x3333333333333333333333333333333333333333";
constexpr auto exchange_two = "0x4444444444444444444444444444444444444444";
constexpr auto exchange_contract = "0x6666666666666666666666666666666666666666";
constexpr auto node_host = "ethereum-rpc.publicnode.com";
constexpr auto node_url = "https://ethereum-rpc.publicnode.com";

// Pads an address to the 32-byte word a log topic holds: 24 zeros and the 40 digits left once
// substr drops the 0x. The address must have its 0x, or two digits are lost.
std::string topic(std::string_view address) { return fmt::format("0x000000000000000000000000{}", address.substr(2)); }

// The amount goes into data as a whole number in hex, so 3e6 becomes 0x2dc6c0 and any fraction is
// cut off. logIndex is fixed, which leaves tx to tell alerts apart. The text in extra lands right
// after the topics array and must start with a comma.
boost::json::value transfer(std::string_view from, std::string_view to, double tokens, std::string_view tx = "0xabc",
                            std::string_view extra = "") {
  return boost::json::parse(fmt::format(
      R"({{"address":"{}","transactionHash":"{}","logIndex":"0x1a","data":"0x{:x}","topics":["0xddf2","{}","{}"]{}}})",
      token, tx, static_cast<unsigned long long>(tokens), topic(from), topic(to), extra));
}

// The evaluation of one poll's logs on eth, with the defaults, a token worth 1 USD a unit (decimals 0) with a
// market cap of 1e9, and the exchange wallets named by user labels.
class EvmTransfers : public ::testing::Test, public testing::OnchainRig {
protected:
  EvmTransfers() : OnchainRig({node_host, "eth.llamarpc.com", "eth.drpc.org"}) {
    OnchainCfg cfg;
    // The first and third labels carry no role word, so their tier has to come from the node; Cold
    // in the second settles it from the label alone.
    cfg.labels = {{exchange, "Exchange: Binance 7"}, {exchange_two, "Binance Cold 2"}, {exchange_contract, "Exchange: Binance 9"}};
    state_->set_cfg(cfg);
    // With price 1 and decimals 0 the raw amount is also the USD value, and the mult of 1000 does
    // not scale it. A transfer of 3e6 is 0.3 % of the market cap, above the default share of 0.25
    // %, so it passes without reaching the big-transfer size.
    state_->publish_tokens({{"eth", {{token, OnchainToken{.symbol = "1000PEPEUSDT", .mult = 1000, .mcap = 1e9,
                                                            .vol24 = 0, .price = 1, .decimals = 0}}}}});
  }

  // Returns just the alerts this call added: the feed length is taken before the run, and reading
  // starts from that index. This lets one test call it several times without seeing earlier alerts
  // again.
  std::vector<Alert> evaluate(std::vector<boost::json::value> logs) {
    const auto before = rig_.events().of("feed").size();
    rig_.run(evaluate_transfers(link(), *hub_, *state_, *market_, *chain_info("eth"),
                                node_url, std::move(logs)));
    std::vector<Alert> out;
    const auto events = rig_.events().of("feed");
    for (auto index = before; index < events.size(); ++index) {
      EXPECT_EQ(events[index].at("kind"), "onchain");
      out.push_back(Alert::from_value(events[index].at("ev")).value());
    }
    return out;
  }
};

TEST_F(EvmTransfers, ClassesTiersAndGrades) {
  node_.set_sent(exchange, 30000);
  const auto alerts = evaluate({transfer(wallet, exchange, 3e6, "0xa1", R"(,"blockTimestamp":"0x6553f100")")});
  ASSERT_EQ(alerts.size(), 1u);
  const auto& alert = alerts[0];
  EXPECT_EQ(alert.id, "eth:0xa1:0x1a");
  // 0x6553f100 is 1700000000 seconds; the alert keeps milliseconds.
  EXPECT_EQ(alert.ts, 1700000000000);
  EXPECT_EQ(alert.symbol, "1000PEPEUSDT");
  EXPECT_EQ(alert.kind, "deposit");
  EXPECT_EQ(alert.to_tier, "hot") << "30000 sent and no role words";
  EXPECT_EQ(alert.to_label, "Exchange: Binance 7");
  EXPECT_EQ(alert.from_tier, "");
  EXPECT_EQ(alert.severity, "minor");
  EXPECT_EQ(alert.usd, 3e6);
  ASSERT_TRUE(alert.pct_mcap.has_value());
  EXPECT_DOUBLE_EQ(*alert.pct_mcap, 0.3);
  // The token's vol24 is 0, so there is no volume to take a share of and the field stays absent
  // instead of becoming infinite.
  EXPECT_FALSE(alert.pct_vol.has_value());
  // The feed row carries the futures symbol with its prefix.
  EXPECT_EQ(hub_->market_store().recent_feed("onchain", 0, 10).size(), 1u);
  // A label with a role word needs no node; a cold wallet receiving is a move to cold storage.
  node_.clear_calls();
  const auto cold = evaluate({transfer(wallet, exchange_two, 3e6, "0xa2")});
  ASSERT_EQ(cold.size(), 1u);
  EXPECT_EQ(cold[0].kind, "to_cold");
  EXPECT_EQ(cold[0].to_tier, "cold");
  EXPECT_EQ(cold[0].ts, rig_.now_ms()) << "no blockTimestamp: the time of the evaluation";
  EXPECT_TRUE(node_.methods().empty());
}

TEST_F(EvmTransfers, DropsWhatTheRulesRefuseAndKeepsOneAlertPerTransaction) {
  node_.set_sent(exchange, 12);
  // 60 % of the market cap is implausible; 20000 USD is below every floor; 150 and 300 of one transaction and
  // token give the 300.
  const auto alerts = evaluate({transfer(wallet, exchange, 6e8, "0xb1"), transfer(wallet, exchange, 20000, "0xb2"),
                                transfer(wallet, wallet, 1.5e6, "0xb3"), transfer(wallet, wallet, 3e6, "0xb3"),
                                boost::json::parse(R"({"removed":true})"), boost::json::parse(R"({"topics":[]})")});
  // The last two logs lack the fields of a transfer and must be skipped without stopping the
  // batch. Of the others, 0xb3 alone remains, with its 3e6 entry.
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].amount, 3e6);
  EXPECT_EQ(alerts[0].kind, "wallet");
}

TEST_F(EvmTransfers, InternalMovesFollowShowInternalAndContractsAreMarked) {
  node_.set_sent(exchange, 50000);
  // Both ends belong to the same exchange, which makes the transfer internal, and the default
  // settings hide those whatever the amount.
  EXPECT_TRUE(evaluate({transfer(exchange, exchange, 3e6, "0xc1")}).empty());
  auto cfg = state_->cfg();
  cfg.show_internal = true;
  state_->set_cfg(cfg);
  const auto internal = evaluate({transfer(exchange, exchange, 3e6, "0xc2")});
  ASSERT_EQ(internal.size(), 1u);
  EXPECT_EQ(internal[0].kind, "internal");
  // This must come before the first evaluation that involves the wallet, because a lookup that
  // found no code may be kept. Code at the sender is enough for the contract kind; the receiver
  // has none.
  node_.set_code(wallet, "0x6080");
  const auto contract = evaluate({transfer(wallet, "0x5555555555555555555555555555555555555555", 3e6, "0xc3")});
  ASSERT_EQ(contract.size(), 1u);
  EXPECT_EQ(contract[0].kind, "contract");
}

class AddressTiers : public EvmTransfers {
protected:
  // Gives the exchange name and tier at the rig's current time, or nothing for an address without
  // an exchange label.
  std::optional<ExchangeSide> side(std::string_view address) {
    return rig_.run(exchange_side(link(), *state_, hub_->market_store(), rig_.now_ms(), "eth",
                                  std::string(address)));
  }
  // Stores a cache of one entry, keyed by chain and address and stamped age_ms before the rig's
  // current time, so a test can place it on either side of the expiry.
  void store_tier(std::string_view address, std::string tier, std::int64_t age_ms) {
    hub_->market_store().kv_set(std::string(tiers_key),
                                write_tier_cache({{fmt::format("eth:{}", address), {std::move(tier), rig_.now_ms() - age_ms}}}));
  }
};

TEST_F(AddressTiers, SentCountDecidesAndAWeekOfCacheHolds) {
  // One below the 30000 that gives hot in the transfer test, so this pins the boundary.
  node_.set_sent(exchange, 29999);
  EXPECT_EQ(side(exchange), (ExchangeSide{"Binance", "cold"}));
  // The tier just worked out has been written to the store, where later calls can find it.
  EXPECT_EQ(read_tier_cache(hub_->market_store().kv_get(std::string(tiers_key)).value()).size(), 1u);
  EXPECT_EQ(side(wallet), std::nullopt);
  // A contract under an exchange label has no tier, however much it has sent.
  node_.set_sent(exchange_contract, 90000);
  node_.set_code(exchange_contract, "0x6080");
  EXPECT_EQ(side(exchange_contract), (ExchangeSide{"Binance", ""}));
}

TEST_F(AddressTiers, AnEntryJustUnderAWeekOldIsUsed) {
  // A week is 7 × 86400000 = 604800000 ms, so this entry has one millisecond left. The sent count
  // of 1 would give cold, which makes hot proof that the cache answered.
  store_tier(exchange, "hot", 604799999);
  node_.set_sent(exchange, 1);
  EXPECT_EQ(side(exchange)->tier, "hot") << "the cached entry is used";
  EXPECT_TRUE(node_.methods().empty());
}

TEST_F(AddressTiers, AWeekOldEntryIsAskedAgain) {
  // At exactly one week the entry has expired: the comparison is strict, and the node's count of 1
  // turns hot into cold.
  store_tier(exchange, "hot", 604800000);
  node_.set_sent(exchange, 1);
  EXPECT_EQ(side(exchange)->tier, "cold");
}

TEST_F(AddressTiers, FailuresCacheNoTierButNoCodeStays) {
  // Every host the fixture registers fails, so no fallback node can answer.
  for (const auto* host : {node_host, "eth.llamarpc.com", "eth.drpc.org"}) {
    node_.fail_host(host);
  }
  // The name comes from the label and survives the failure; the tier stays empty and is not
  // stored, so a passing outage does not fix a wrong tier for a week.
  EXPECT_EQ(side(exchange), (ExchangeSide{"Binance", ""}));
  EXPECT_FALSE(hub_->market_store().kv_get(std::string(tiers_key)).has_value());
  EXPECT_FALSE(rig_.run(has_code(link(), *state_, node_url, wallet)));
  node_.set_code(wallet, "0x6080");
  EXPECT_FALSE(rig_.run(has_code(link(), *state_, node_url, wallet)))
      << "a failure stays cached as no code";
}

}  // namespace
}  // namespace kestrune::onchain
