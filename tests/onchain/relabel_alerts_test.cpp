/*
 * Runs the pass that reclassifies stored alerts against the present labels, on a hub with virtual
 * time. Each test seeds rows with store(), runs relabel() to its end, then compares the rows read
 * back, the version text in the key-value store and the events sent out. The version text decides
 * whether the pass works at all, so a test that wants it skipped writes that text first.
 */
#include "onchain/relabel_alerts.hpp"

#include <gtest/gtest.h>

#include "onchain/onchain_alert.hpp"
#include "onchain/onchain_rig.hpp"
#include "store/store.hpp"
#include "types/json_write.hpp"

namespace kestrune::onchain {
namespace {

// The two hot wallets get labels in the fixture; plain and other get none there.
constexpr auto hot_wallet = "0x3333333333333333333333333333333333333333";
constexpr auto hot_wallet_two = "0x4444444444444444444444444444444444444444";
constexpr auto plain = "0x2222222222222222222222222222222222222222";
constexpr auto other = "0x5555555555555555555555555555555555555555";

// The ts of 0 is a placeholder, since store() stamps the row with the rig's time.
Alert stored_alert(std::string id, std::string from, std::string to, std::string kind, std::string from_label = "") {
  return Alert{.id = std::move(id), .ts = 0, .chain = "eth", .symbol = "XUSDT", .amount = 1, .usd = 1,
               .from = std::move(from), .to = std::move(to), .from_label = std::move(from_label), .kind = std::move(kind),
               .severity = "minor", .tx = "0xt"};
}

// Stored alerts against labels the user has since given: a hot wallet on each side of some of them.
class RelabelAlerts : public ::testing::Test, public testing::OnchainRig {
protected:
  RelabelAlerts() : OnchainRig({"ethereum-rpc.publicnode.com", "eth.llamarpc.com", "eth.drpc.org"}) {
    OnchainCfg cfg;
    // Both labels name the same exchange and differ only in the number, which makes a transfer
    // between them an internal move.
    cfg.labels = {{hot_wallet, "Binance Hot 1"}, {hot_wallet_two, "Binance Hot 2"}};
    state_->set_cfg(cfg);
  }
  // Uses one time for both the row and the JSON inside it, so a test comparing whole alerts must
  // take ts from what it reads back.
  void store(const Alert& alert) {
    auto copy = alert;
    copy.ts = rig_.now_ms();
    hub_->market_store().insert_feed(copy.ts, "onchain", copy.symbol, types::write_json(copy.to_value()));
  }
  // Keyed by alert id. Rows that don't parse are skipped, so the map can be smaller than the feed
  // itself.
  std::map<std::string, Alert> rows() {
    std::map<std::string, Alert> out;
    for (const auto& text : hub_->market_store().recent_feed("onchain", 0, 100)) {
      if (auto alert = Alert::read_json(text)) {
        out.emplace(alert->id, *alert);
      }
    }
    return out;
  }
  void relabel() { rig_.run(relabel_stored_alerts(link(), *hub_, state_)); }
  std::size_t relabelled_events() { return rig_.events().of("feed").size(); }
};

// Five rows go in: "a" gains a label and becomes a withdrawal, "b" loses an outdated label, "c" is
// deleted, "d" stays as it was, and the broken row is kept. That leaves four rows, three of them
// readable.
TEST_F(RelabelAlerts, NewLabelsReclassStoredAlertsAndDropOneExchangesShuffles) {
  store(stored_alert("a", hot_wallet, plain, "wallet"));
  // No present label covers either address, so "Old name" must be cleared while the kind survives.
  store(stored_alert("b", plain, other, "contract", "Old name"));
  store(stored_alert("c", hot_wallet, hot_wallet_two, "wallet"));
  store(stored_alert("d", plain, other, "wallet"));
  hub_->market_store().insert_feed(rig_.now_ms(), "onchain", "XUSDT", "{not an alert");
  relabel();
  const auto after = rows();
  ASSERT_EQ(after.size(), 3u) << "the move between two hot wallets of one exchange is removed";
  EXPECT_EQ(hub_->market_store().recent_feed("onchain", 0, 100).size(), 4u) << "an unreadable row is left alone";
  EXPECT_EQ(after.at("a").kind, "withdrawal");
  EXPECT_EQ(after.at("a").from_label, "Binance Hot 1");
  EXPECT_EQ(after.at("a").from_tier, "hot");
  EXPECT_EQ(after.at("b").kind, "contract") << "a contract stays one when the labels only say wallet";
  EXPECT_EQ(after.at("b").from_label, "");
  auto untouched = stored_alert("d", plain, other, "wallet");
  // Only the time is borrowed; all other fields must still match what was stored.
  untouched.ts = after.at("d").ts;
  EXPECT_EQ(after.at("d"), untouched) << "unchanged labels leave the row alone";
  EXPECT_EQ(hub_->market_store().kv_get(std::string(labels_version_key)), "3-sol-labels");
  const auto events = rig_.events().of("feed");
  // One event covers the whole pass, although three rows were changed or removed.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(types::write_json(events[0]), R"({"ev":{},"kind":"onchain_relabelled"})");
}

TEST_F(RelabelAlerts, NothingChangedStoresTheVersionWithoutAnEvent) {
  store(stored_alert("d", plain, other, "wallet"));
  relabel();
  // The version is stored even when no row changes, which lets a later pass skip the work.
  EXPECT_EQ(hub_->market_store().kv_get(std::string(labels_version_key)), "3-sol-labels");
  EXPECT_EQ(relabelled_events(), 0u);
}

TEST_F(RelabelAlerts, TheCurrentVersionStoredMeansNoWork) {
  // With the version already in place, row "a" keeps its old kind although its sender now has a
  // hot wallet label.
  hub_->market_store().kv_set(std::string(labels_version_key), "3-sol-labels");
  store(stored_alert("a", hot_wallet, plain, "wallet"));
  relabel();
  EXPECT_EQ(rows().at("a").kind, "wallet");
  EXPECT_EQ(relabelled_events(), 0u);
  // The skip also comes before any node is asked.
  EXPECT_TRUE(node_.methods().empty());
}

}  // namespace
}  // namespace kestrune::onchain
