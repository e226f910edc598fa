/*
 * Feeds single balance changes of one watched holder through evaluate_balance_change and checks
 * the alert that comes out. Each fixture test first sets up what the fake nodes know and what the
 * config says, then calls evaluate(), then reads alerts() and follows_. The sign of the delta
 * gives the direction: negative means wallet_a sent tokens, positive means it received them. The
 * transaction found on a node supplies the other side, the time and the signature, and the labels
 * turn that other side into a kind. The last test calls pick_counterparty directly, without nodes.
 */
#include "onchain/solana_transfers.hpp"

#include <cstdint>

#include <gtest/gtest.h>

#include "onchain/solana_rig.hpp"
#include "store/store.hpp"
#include "types/json_write.hpp"

namespace kestrune::onchain {
namespace {

using namespace testing;
using fakes::solana_keyed_host;
using fakes::solana_public_host;

constexpr auto holder_acct = "HolderAcct1";

// One balance change of a watched holder, owned by wallet_a, evaluated against the fake nodes.
class SolanaAlerts : public ::testing::Test, public SolanaRig {
protected:
  void evaluate(double delta) {
    // The config is read anew on each call, so a set_cfg between two evaluate() calls counts for
    // the second one. ticks_, endpoints_ and follows_ live as long as the test, so follows found
    // by one call are still there at the next.
    const auto cfg = state_->cfg();
    rig_.run(evaluate_balance_change(link(), *hub_, *state_, cfg, WatchedAccount{holder_acct, wallet_a, mint}, delta,
                                     ticks_, endpoints_, follows_));
  }
  // The holder's latest transaction on the public node moved amount from one owner to another.
  void transaction(const std::string& from, const std::string& to, double amount) {
    // The block time is in seconds here, while the alert's ts is in milliseconds: 1700000000
    // becomes 1700000000000.
    node_.set_signature(solana_public_host, holder_acct, "Sig1", 1700000000);
    // Each entry is an owner with the balance before and after, so the sender goes from amount to
    // 0 and the receiver from 0 to amount.
    node_.set_transaction("Sig1", mint, {{from, amount, 0}, {to, 0, amount}});
  }
  void label(const std::string& address, const std::string& name) {
    set_cfg([&](OnchainCfg& cfg) { cfg.labels[address] = name; });
  }

  LiveQuotes ticks_;
  std::vector<std::string> endpoints_{public_url, helius_url};
  std::vector<Followed> follows_;
};

TEST_F(SolanaAlerts, AnOutflowToAPlainWalletIsReportedAndItsAccountsFollowed) {
  transaction(wallet_a, wallet_b, 200000);
  node_.set_owner_accounts(wallet_b, {"RecvAcct1", "RecvAcct2"});
  // Taken before the call so that the expiry of a follow can be bracketed: it must lie between
  // this time and the time after the call, each plus follow_ms.
  const auto before = rig_.now_ms();
  evaluate(-200000);
  const auto alerts = this->alerts();
  ASSERT_EQ(alerts.size(), 1u);
  const auto& alert = alerts[0];
  // The id joins chain, signature and holder account. Without a transaction the middle part is
  // empty, giving "sol::HolderAcct1".
  EXPECT_EQ(alert.id, "sol:Sig1:HolderAcct1");
  EXPECT_EQ(alert.ts, 1700000000000);
  EXPECT_EQ(alert.chain, "sol");
  EXPECT_EQ(alert.symbol, "1000BONKUSDT");
  EXPECT_EQ(alert.amount, 200000);
  EXPECT_EQ(alert.usd, 200000);
  EXPECT_DOUBLE_EQ(*alert.pct_mcap, 0.1);
  EXPECT_DOUBLE_EQ(*alert.pct_vol, 3);
  EXPECT_EQ(alert.from, wallet_a);
  EXPECT_EQ(alert.to, wallet_b);
  EXPECT_EQ(alert.kind, "wallet");
  EXPECT_EQ(alert.severity, "minor");
  EXPECT_EQ(alert.tx, "Sig1");
  ASSERT_EQ(follows_.size(), 2u);
  // Follows are expected in the order in which the node listed the receiver's accounts.
  for (const auto& [entry, acct] : {std::pair{follows_[0], "RecvAcct1"}, std::pair{follows_[1], "RecvAcct2"}}) {
    EXPECT_EQ(entry.acct, acct);
    EXPECT_EQ(entry.owner, wallet_b);
    EXPECT_EQ(entry.mint, mint);
    EXPECT_GE(entry.until, before + follow_ms);
    EXPECT_LE(entry.until, rig_.now_ms() + follow_ms);
  }
  // The feed row is kept under the futures symbol, prefix included.
  ASSERT_TRUE(rig_.wait_for([&] { return hub_->market_store().feed_range("onchain", "1000BONKUSDT", 0, INT64_MAX).size() == 1; }));
  // One call only: the public node knew the transaction, so the keyed one is not asked for it. The
  // parameters are compared as text because a Solana node refuses a versioned transaction when the
  // request names no maxSupportedTransactionVersion.
  const auto calls = node_.calls_of("getTransaction");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(types::write_json(calls[0].params),
            R"(["Sig1",{"commitment":"confirmed","encoding":"jsonParsed","maxSupportedTransactionVersion":1}])");
}

// How the other side decides the kind, and whether its accounts are followed.
TEST_F(SolanaAlerts, TheOtherSideGivesTheKind) {
  const struct {
    std::string name;
    std::string counterparty;
    double delta;
    // Left empty, the address stays without a label and is judged by itself.
    std::string label;
    std::string kind;
    std::string from_tier;
    std::string to_tier;
  } cases[] = {
      {"to a derived account", derived, -200000, "", "contract", "", ""},
      {"from a hot wallet", wallet_b, 200000, "Binance Hot Wallet", "withdrawal", "hot", ""},
      {"to an exchange", wallet_b, -200000, "Exchange: Binance", "deposit", "", ""},
      {"to a cold wallet", wallet_b, -200000, "Binance Cold Wallet", "to_cold", "", "cold"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share Sig1 and the holder, so their alerts carry the same id; without this clear,
    // alerts() would still hold those of the cases before.
    rig_.events().clear();
    follows_.clear();
    set_cfg([](OnchainCfg& cfg) { cfg.labels.clear(); });
    if (!c.label.empty()) {
      label(c.counterparty, c.label);
    }
    // The transaction has to run the same way as the delta, or the counterparty would be looked
    // for on the wrong side.
    if (c.delta < 0) {
      transaction(wallet_a, c.counterparty, 200000);
    } else {
      transaction(c.counterparty, wallet_a, 200000);
    }
    // The counterparty does have an account that could be followed, so an empty follows_ below
    // shows that the kind prevented it, not a lack of accounts.
    node_.set_owner_accounts(c.counterparty, {"RecvAcct"});
    evaluate(c.delta);
    const auto alerts = this->alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].kind, c.kind);
    EXPECT_EQ(alerts[0].from_tier, c.from_tier);
    EXPECT_EQ(alerts[0].to_tier, c.to_tier);
    EXPECT_TRUE(follows_.empty());
  }
}

// At a price of 1 the delta is also the dollar value. 600000 of a 1e6 cap is 60 % and is dropped
// as implausible; 200000 of a 1e9 cap is 0.02 % and is too small; 6000000 is reported even without
// a cap, but then has no pct_mcap.
TEST_F(SolanaAlerts, ValueRulesDropSmallAndImplausibleChangesBeforeAnyLookUp) {
  const struct {
    std::string name;
    OnchainToken token;
    double delta;
    bool reported;
  } cases[] = {
      {"60 % of the cap", {.symbol = "1000BONKUSDT", .mult = 1000, .mcap = 1e6, .price = 1}, -600000, false},
      {"under every rule", {.symbol = "1000BONKUSDT", .mult = 1000, .mcap = 1e9, .vol24 = 1e9, .price = 1}, -200000, false},
      {"no cap, big", {.symbol = "1000BONKUSDT", .mult = 1000, .price = 1}, -6000000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rig_.events().clear();
    set_token(c.token);
    // Node calls add up over the cases, so a dropped change is recognised by a count that did not
    // move.
    const auto before = node_.calls().size();
    evaluate(c.delta);
    EXPECT_EQ(alerts().size(), c.reported ? 1u : 0u);
    if (!c.reported) {
      EXPECT_EQ(node_.calls().size(), before);
    } else {
      EXPECT_FALSE(alerts()[0].pct_mcap.has_value());
    }
  }
}

// Two different wallets count as one exchange when both labels name it. The same change is
// evaluated twice, and only show_internal differs between the runs.
TEST_F(SolanaAlerts, MovesInsideOneExchangeAreShownOnlyWhenAsked) {
  label(wallet_a, "Binance Hot Wallet");
  label(wallet_b, "Binance Hot Wallet 2");
  transaction(wallet_a, wallet_b, 200000);
  evaluate(-200000);
  EXPECT_TRUE(alerts().empty());
  set_cfg([](OnchainCfg& cfg) { cfg.show_internal = true; });
  evaluate(-200000);
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_EQ(alerts()[0].kind, "internal");
}

// Only the keyed host has a signature for the holder. getTransaction then goes to that host alone,
// since the public node gave nothing to look up.
TEST_F(SolanaAlerts, TheKeyedNodeAnswersWhatThePublicOneDoesNotKnow) {
  node_.set_signature(solana_keyed_host, holder_acct, "SigK", 1700000001);
  node_.set_transaction("SigK", mint, {{wallet_a, 200000, 0}, {wallet_c, 0, 200000}});
  evaluate(-200000);
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_EQ(alerts()[0].tx, "SigK");
  EXPECT_EQ(alerts()[0].to, wallet_c);
  const auto tx_calls = node_.calls_of("getTransaction");
  ASSERT_EQ(tx_calls.size(), 1u);
  EXPECT_EQ(tx_calls[0].host, solana_keyed_host);
}

TEST_F(SolanaAlerts, WithoutATransactionTheOtherSideStaysEmpty) {
  // With no transaction there is no block time, so the alert takes the current time and can only
  // be checked against a range.
  const auto before = rig_.now_ms();
  evaluate(-200000);
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_EQ(alerts()[0].id, "sol::HolderAcct1");
  EXPECT_EQ(alerts()[0].tx, "");
  EXPECT_GE(alerts()[0].ts, before);
  EXPECT_LE(alerts()[0].ts, rig_.now_ms());
  EXPECT_EQ(alerts()[0].to, "");
  // A transaction that changed only the owner's own balance names nobody either.
  rig_.events().clear();
  node_.set_signature(solana_public_host, holder_acct, "SigSelf", 1700000000);
  node_.set_transaction("SigSelf", mint, {{wallet_a, 200000, 0}});
  evaluate(-200000);
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_EQ(alerts()[0].tx, "SigSelf");
  EXPECT_EQ(alerts()[0].to, "");
  EXPECT_EQ(alerts()[0].kind, "wallet");
  EXPECT_TRUE(follows_.empty());
}

// With true the largest gain wins: b at 30 beats a at 10. With false the largest loss wins: c at
// -40, because the owner's own -50 is left out. If only the owner changed, there is no
// counterparty.
TEST(SolanaCounterpartyTest, TheLargestOppositeChangeOfAnotherOwnerWins) {
  const std::unordered_map<std::string, double> deltas{{"me", -50}, {"a", 10}, {"b", 30}, {"c", -40}};
  EXPECT_EQ(pick_counterparty(deltas, "me", true), "b");
  EXPECT_EQ(pick_counterparty(deltas, "me", false), "c");
  EXPECT_EQ(pick_counterparty({{"me", -50}}, "me", true), std::nullopt);
}

}  // namespace
}  // namespace kestrune::onchain
