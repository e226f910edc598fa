/*
 * Runs the whole Solana watcher as a task on the hub and checks its status text, the requests the
 * fake nodes received, the stored lists and the alerts. The tests put config, stored lists and
 * node accounts in place, call start(), and then move virtual time until a status or an alert
 * appears. The status at the end of a cycle serves as the sync point: once it is there, the reads
 * of that cycle can be counted. Node calls add up from the start of a test, so later expectations
 * include the earlier cycles.
 */
#include "onchain/solana_watcher.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "onchain/solana_lists.hpp"
#include "onchain/solana_rig.hpp"
#include "store/store.hpp"
#include "types/json_write.hpp"

namespace kestrune::onchain {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using fakes::solana_keyed_host;
using fakes::solana_public_host;

constexpr auto needs_key = "not ok needs a free Alchemy or Helius key (the public Solana server refuses the holder lookup)";

// The watcher against the fake nodes; the clock moves in half-second steps, each once the nodes have answered.
class SolanaWatcherTest : public ::testing::Test, public SolanaRig {
protected:
  void start() {
    hub_->spawn(run_solana_watcher(link(), *hub_, state_, market_));
  }
  // The default of 400 steps is 200 s of virtual time, enough for several cycles with their 30 s
  // pauses.
  bool step_until(const std::function<bool()>& done, int steps = 400) {
    return rig_.run_until_answered(done, steps * 500ms, 500ms);
  }
  // Waits for the status instead of comparing it once, so other statuses may come and go before
  // the wanted one.
  bool status_is(const std::string& want) {
    return step_until([&] { return status() == want; });
  }
  // Both keys are written each time; without a second argument the stored follows become an empty
  // list.
  void store_lists(const HolderLists& lists, const std::vector<Followed>& follow = {}) {
    hub_->market_store().kv_set(std::string(sol_holders_key), write_holder_lists(lists));
    hub_->market_store().kv_set(std::string(sol_follow_key), write_followed_json(follow));
  }
  // Holder accounts acct0 … owned by wallet_a, each holding 1 token.
  HolderList holders(std::size_t count) {
    // Stamped with the current time, so the watcher takes the list as fresh and spends no look-up
    // on it.
    HolderList list{rig_.now_ms(), {}};
    for (std::size_t index = 0; index < count; ++index) {
      const auto acct = fmt::format("acct{}", index);
      list.holders.push_back({acct, wallet_a});
      // The node gets the same accounts, each with a balance of 1. This is the base the first
      // cycle records and later changes are measured from.
      node_.set_account(acct, wallet_a, 1);
    }
    return list;
  }
  // Gives the number of accounts in each read so far, oldest first, which shows how a cycle was
  // cut into chunks.
  std::vector<std::size_t> read_sizes() {
    std::vector<std::size_t> out;
    for (const auto& call : node_.calls_of("getMultipleAccounts")) {
      out.push_back(call.params.at(0).as_array().size());
    }
    return out;
  }
  static std::string cycle_status(std::string_view counts) {
    return fmt::format("ok {} · balances every 30 s", counts);
  }
};

TEST_F(SolanaWatcherTest, WithoutAKeyOrStoredListsItAsksForAKeyAndReadsNothing) {
  set_cfg([](OnchainCfg& cfg) { cfg.helius_key.clear(); });
  start();
  ASSERT_TRUE(status_is(needs_key));
  // Two more 30 s pauses go by, to show that the missing key keeps the nodes unasked in later
  // cycles too.
  rig_.advance(60s, 500ms);
  EXPECT_TRUE(node_.calls().empty());
}

// The doubled braces are format escapes, so the stored text is an object whose mint maps to
// [1,[],2]. A list that cannot be read counts as none, and with no key to fetch another, the
// status asks for one.
TEST_F(SolanaWatcherTest, AStoredListWithAThreeElementMintValueIsUnusable) {
  set_cfg([](OnchainCfg& cfg) { cfg.helius_key.clear(); });
  hub_->market_store().kv_set(std::string(sol_holders_key), fmt::format(R"({{"{}":[1,[],2]}})", mint));
  start();
  ASSERT_TRUE(status_is(needs_key));
}

// Only the holder look-up needs a key. Balances can be read from the public node, so old lists
// stay in use, and the status says that they are old.
TEST_F(SolanaWatcherTest, ListsFromBeforeKeepThePollingWithoutAKey) {
  set_cfg([](OnchainCfg& cfg) { cfg.helius_key.clear(); });
  auto list = holders(2);
  list.fetched = 0;  // long stale, but there is no key to refresh it with
  store_lists({{mint, list}});
  start();
  ASSERT_TRUE(status_is(cycle_status("1 of 1 tokens · 2 holder wallets · 0 followed") + " · holder lists from before (no key now)"));
  for (const auto& call : node_.calls()) {
    EXPECT_EQ(call.host, solana_public_host) << call.method;
  }
}

TEST_F(SolanaWatcherTest, TenStaleMintsRefreshFourThenFourThenTwoListsAndAnEmptyListHoldsForTwelveHours) {
  TokenTable table;
  for (int index = 0; index < 10; ++index) {
    table["sol"][fmt::format("Mint{}", index)] = OnchainToken{.symbol = "XUSDT", .price = 1};
  }
  // Replaces the rig's single token, hence "of 10 tokens" below. No largest accounts are set for
  // these mints, so each look-up brings back an empty list.
  state_->publish_tokens(table);
  const auto lookups = [&] { return node_.calls_of("getTokenLargestAccounts").size(); };
  const auto started = rig_.now_ms();
  start();
  ASSERT_TRUE(status_is(cycle_status("0 of 10 tokens · 0 holder wallets · 0 followed")));
  EXPECT_EQ(lookups(), 4u);
  // Three gaps between four look-ups would make only 6 s; 8000 ms asks for a full 2 s pause for
  // each of the four.
  EXPECT_GE(rig_.now_ms() - started, 8000) << "lookups are 2 s apart";
  for (const auto& call : node_.calls_of("getTokenLargestAccounts")) {
    EXPECT_EQ(call.host, solana_keyed_host);
  }
  ASSERT_TRUE(step_until([&] { return lookups() == 8; }));
  // 20 s lie within the 30 s pause, so the last two mints must still be waiting.
  rig_.advance(20s, 500ms);
  EXPECT_EQ(lookups(), 8u);
  ASSERT_TRUE(step_until([&] { return lookups() == 10; }));
  // Four pauses' worth of time with no further look-up: a stored empty list counts as an answer
  // and is not asked for again at once.
  rig_.advance(120s, 500ms);
  EXPECT_EQ(lookups(), 10u);
  const auto stored = read_holder_lists(hub_->market_store().kv_get(std::string(sol_holders_key)).value_or(""));
  ASSERT_TRUE(stored.has_value());
  ASSERT_EQ(stored->size(), 10u);
  EXPECT_TRUE(stored->at("Mint9").holders.empty());
}

// acctP has the larger balance but belongs to a derived address, and the node knows no account
// acctGone. Both drop out and only acctW is stored.
TEST_F(SolanaWatcherTest, HolderLookUpKeepsWalletOwnersOnly) {
  node_.set_largest(mint, {"acctW", "acctP", "acctGone"});
  node_.set_account("acctW", wallet_a, 5);
  node_.set_account("acctP", derived, 9);
  start();
  ASSERT_TRUE(status_is(cycle_status("1 of 1 tokens · 1 holder wallets · 0 followed")));
  const auto stored = read_holder_lists(hub_->market_store().kv_get(std::string(sol_holders_key)).value_or(""));
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->at(mint).holders, (std::vector<Holder>{{"acctW", wallet_a}}));
}

// 250 accounts are read as 100, 100 and 50, since getMultipleAccounts takes at most 100. The first
// cycle has no earlier balances to compare with, so it only records them.
TEST_F(SolanaWatcherTest, AFailedChunkChangesNoBalanceAndTheFirstCycleRaisesNothing) {
  store_lists({{mint, holders(250)}});
  start();
  ASSERT_TRUE(status_is(cycle_status("1 of 1 tokens · 250 holder wallets · 0 followed")));
  EXPECT_EQ(read_sizes(), (std::vector<std::size_t>{100, 100, 50}));
  EXPECT_TRUE(alerts().empty());
  node_.set_account("acct0", wallet_a, 200001);
  // Only the chunk of 50 fails; nullopt leaves every other call to the fake's usual answer. acct0,
  // whose balance has just changed, is in a chunk that succeeds.
  node_.script([](const fakes::SolanaCall& call) -> std::optional<fakes::FakeReply> {
    if (call.method == "getMultipleAccounts" && call.params.at(0).as_array().size() == 50) {
      return fakes::html_page(503);
    }
    return std::nullopt;
  });
  ASSERT_TRUE(status_is("not ok balance read failed, retrying"));
  // The second cycle adds 100, 100, 50 and one more 50, as the failed chunk is tried once again
  // before the cycle is given up.
  EXPECT_EQ(read_sizes(), (std::vector<std::size_t>{100, 100, 50, 100, 100, 50, 50}));
  EXPECT_TRUE(alerts().empty());
  node_.script({});
  // The base is still 1, so 200001 now shows as a change of 200000. Had the failed cycle kept the
  // balances it did read, this change would have been lost without an alert.
  ASSERT_TRUE(step_until([&] { return alerts().size() == 1; }));
  EXPECT_EQ(alerts()[0].id, "sol::acct0");
  EXPECT_EQ(alerts()[0].amount, 200000);
  EXPECT_EQ(alerts()[0].to, wallet_a);
}

// Of four stored follows, "ended" expires at the current moment and is not counted, which leaves
// 3. "other" is counted but its mint is not watched, so it is not read. acct1 is also a holder and
// appears once, so the single read has three accounts.
TEST_F(SolanaWatcherTest, AFollowedHolderIsReadOnceAndEndedOrUnwatchedFollowsAreNot) {
  const auto later = rig_.now_ms() + 3600000;
  store_lists({{mint, holders(2)}}, {{"acct1", wallet_a, mint, later},
                                     {"followed1", wallet_b, mint, later},
                                     {"other", wallet_b, "OtherMint", later},
                                     {"ended", wallet_b, mint, rig_.now_ms()}});
  node_.set_account("followed1", wallet_b, 3);
  start();
  ASSERT_TRUE(status_is(cycle_status("1 of 1 tokens · 2 holder wallets · 3 followed")));
  const auto reads = node_.calls_of("getMultipleAccounts");
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(types::write_json(reads[0].params.at(0)), R"(["acct0","acct1","followed1"])");
}

TEST_F(SolanaWatcherTest, AnOutflowToAWalletIsFollowedAndStored) {
  store_lists({{mint, holders(1)}});
  start();
  ASSERT_TRUE(status_is(cycle_status("1 of 1 tokens · 1 holder wallets · 0 followed")));
  // From 1 to -199999 is a change of exactly -200000. The transaction and the receiver's accounts
  // are set before the clock moves again, so the cycle that sees the change can also look them up.
  node_.set_account("acct0", wallet_a, 1 - 200000);
  node_.set_signature(solana_public_host, "acct0", "SigOut", 1700000000);
  node_.set_transaction("SigOut", mint, {{wallet_a, 200000, 0}, {wallet_b, 0, 200000}});
  node_.set_owner_accounts(wallet_b, {"recv0"});
  node_.set_account("recv0", wallet_b, 200000);
  ASSERT_TRUE(step_until([&] { return alerts().size() == 1; }));
  // A missing or unreadable entry reads as no follows, so the wait below simply goes on.
  const auto stored_follow = [&] {
    return read_followed(hub_->market_store().kv_get(std::string(sol_follow_key)).value_or("")).value_or(
        std::vector<Followed>{});
  };
  ASSERT_TRUE(rig_.wait_for([&] { return stored_follow().size() == 1; }));
  EXPECT_EQ(stored_follow()[0].acct, "recv0");
  EXPECT_EQ(stored_follow()[0].owner, wallet_b);
  ASSERT_TRUE(status_is(cycle_status("1 of 1 tokens · 1 holder wallets · 1 followed")));
}

TEST_F(SolanaWatcherTest, ASaveDuringThePauseStartsTheNextCycleWithinHalfASecond) {
  store_lists({{mint, holders(1)}});
  start();
  ASSERT_TRUE(status_is(cycle_status("1 of 1 tokens · 1 holder wallets · 0 followed")));
  rig_.advance(5s, 500ms);
  ASSERT_EQ(read_sizes().size(), 1u);
  // The change is empty on purpose: the save itself ends the pause, whatever it altered. Only 5 s
  // of the 30 s have passed, so without it the second read would be some 25 s away.
  set_cfg([](OnchainCfg&) {});
  rig_.advance(500ms, 500ms);
  EXPECT_TRUE(rig_.wait_for([&] { return read_sizes().size() == 2; }));
}

TEST_F(SolanaWatcherTest, TurnedOffItSaysSo) {
  set_cfg([](OnchainCfg& cfg) { cfg.chains["sol"] = false; });
  start();
  ASSERT_TRUE(status_is("not ok off"));
  EXPECT_TRUE(node_.calls().empty());
}

}  // namespace
}  // namespace kestrune::onchain
