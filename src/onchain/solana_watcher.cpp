/*
 * Runs one endless task that spots movements on Solana by comparing token account balances from
 * cycle to cycle. A cycle takes the mints from the shared state, renews a few holder lists when a
 * keyed node is set up, then reads the balances of holders and followed accounts together and
 * passes each difference on for evaluation. Evaluation can name further accounts to follow, which
 * join the reads of later cycles. Holder and follow lists are loaded from the store at
 * construction and written back when something is learned, while the balances live in memory
 * alone.
 */
#include "onchain/solana_watcher.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <fmt/format.h>

#include "feeds/feed_hub.hpp"
#include "net/runtime/clock.hpp"
#include "onchain/chains.hpp"
#include "onchain/curve_point.hpp"
#include "onchain/onchain_state.hpp"
#include "onchain/settings_wait.hpp"
#include "onchain/solana_lists.hpp"
#include "onchain/solana_transfers.hpp"
#include "onchain/transfer_report.hpp"
#include "store/store.hpp"

namespace kestrune::onchain {
namespace {

using namespace std::chrono_literals;

constexpr auto sol_idle_pause = 10s;
constexpr auto sol_cycle_pause = 30s;
constexpr auto sol_lookup_pause = 2s;
// With four lookups that succeed, the pauses alone add 4 x 2 s = 8 s to a cycle, ahead of the
// balance read.
constexpr std::size_t sol_lookups_per_cycle = 4;
constexpr std::string_view sol_needs_key =
    "needs a free Alchemy or Helius key (the public Solana server refuses the holder lookup)";

class SolanaWatcher {
public:
  SolanaWatcher(RpcLink link, feeds::FeedHub& hub, std::shared_ptr<OnchainState> state,
                std::shared_ptr<feeds::MarketFeed> market)
      : link_(link), hub_(hub), state_(std::move(state)), market_(std::move(market)) {
    auto& store = hub_.market_store();
    // Stored text that cannot be read counts as no lists, so the watcher starts over instead of
    // failing. Lists that do load let it go on reading balances without a key.
    if (const auto text = store.kv_get(std::string(sol_holders_key))) {
      holder_lists_ = read_holder_lists(*text).value_or(HolderLists{});
    }
    if (const auto text = store.kv_get(std::string(sol_follow_key))) {
      follow_ = read_followed(*text).value_or(std::vector<Followed>{});
    }
  }

  // Cycles run strictly one after the other, so the members need no lock. Every way out of cycle()
  // has waited first, which keeps this loop from spinning.
  boost::asio::awaitable<void> run() {
    for (;;) {
      co_await cycle();
    }
  }

private:
  boost::asio::awaitable<void> cycle() {
    const auto cfg = state_->cfg();
    if (!chain_enabled(cfg, sol_chain)) {
      state_->set_status(std::string(sol_chain), false, "off");
      // Drops the figures from before the chain was switched off, so that a later read is not
      // compared with balances of unknown age.
      balances_.clear();
      co_await net::sleep(sol_idle_pause);
      co_return;
    }
    const auto mints = state_->token_addresses(sol_chain);
    if (mints.empty()) {
      co_await net::sleep(sol_idle_pause);
      co_return;
    }
    const auto keyed = solana_rpc_url(cfg);
    // Without a key no new holders can be learned, but lists already held are still read; the
    // cycle stops here only when both are missing.
    if (!keyed && holder_lists_.empty()) {
      state_->set_status(std::string(sol_chain), false, std::string(sol_needs_key));
      co_await net::sleep(sol_cycle_pause);
      co_return;
    }
    if (keyed) {
      co_await refresh_holder_lists(*keyed, mints);
    }
    // Taken before the balance read, so that a settings save made while the read is under way
    // still cuts the following pause short.
    const auto revision = state_->settings_rev.load();
    co_await read_balances(cfg, keyed, mints);
    co_await pause(revision);
  }

  boost::asio::awaitable<void> refresh_holder_lists(const std::string& keyed, const std::vector<std::string>& mints) {
    bool changed = false;
    const auto stale = stale_mints(mints, holder_lists_, sol_lookups_per_cycle, hub_.clock().now_ms());
    for (const auto& mint : stale) {
      auto holders = co_await look_up_holders(keyed, mint);
      if (!holders) {
        state_->set_status(std::string(sol_chain), false, fmt::format("holder lookup: {}", holders.error()));
        // The first failure ends the round. Mints not reached keep their old lists and wait for a
        // later cycle, and lists learned before the failure are still stored below.
        break;
      }
      holder_lists_[mint] = HolderList{hub_.clock().now_ms(), std::move(*holders)};
      changed = true;
      co_await net::sleep(sol_lookup_pause);
    }
    if (changed) {
      hub_.market_store().kv_set(std::string(sol_holders_key), write_holder_lists(holder_lists_));
    }
  }

  // The mint's largest accounts with their owners; token accounts that programs own (pools, vaults) are left
  // out, as their own movements would flood the feed.
  boost::asio::awaitable<std::expected<std::vector<Holder>, std::string>> look_up_holders(const std::string& keyed,
                                                                                         const std::string& mint) {
    const boost::json::array params{mint};
    const auto answer = co_await rpc_call(link_, keyed, "getTokenLargestAccounts", params);
    if (!answer) {
      co_return std::unexpected(answer.error());
    }
    const auto* object = answer->if_object();
    const auto* value = object != nullptr ? object->if_contains("value") : nullptr;
    const auto accounts = largest_account_addresses(value != nullptr ? *value : boost::json::value());
    // Finding no accounts is a result, not an error: the caller stores an empty list with its time
    // and moves on to the next mint, whereas an error would end its round.
    if (accounts.empty()) {
      co_return std::vector<Holder>{};
    }
    std::vector<std::string> endpoints{keyed, solana_public_url()};
    const auto values = co_await get_multiple_accounts(link_, std::move(endpoints), accounts);
    if (!values) {
      co_return std::unexpected(std::string("account lookup failed"));
    }
    auto holders = holders_from_accounts(accounts, *values);
    // Program-derived addresses lie off the ed25519 curve by construction, so this test keeps the
    // owners that can have a private key.
    std::erase_if(holders, [](const Holder& holder) { return !is_on_curve(holder.owner); });
    co_return holders;
  }

  boost::asio::awaitable<void> read_balances(const OnchainCfg& cfg, const std::optional<std::string>& keyed,
                                             const std::vector<std::string>& mints) {
    auto watched = holder_accounts(mints, holder_lists_);
    // Counted before the followed accounts join the list, so the status can show holders and
    // followed accounts separately.
    const auto holder_count = watched.size();
    std::unordered_set<std::string> holder_set;
    for (const auto& account : watched) {
      holder_set.insert(account.acct);
    }
    // Merging nothing brings the follow list up to the current time before it is counted and read.
    // Accounts found later in this cycle therefore show in the status from the next one.
    merge_followed(follow_, {}, hub_.clock().now_ms());
    const auto followed_count = follow_.size();
    followed_outside_holders(watched, follow_, holder_set, mints);
    std::vector<std::string> endpoints{solana_public_url()};
    if (keyed) {
      endpoints.push_back(*keyed);
    }
    const auto addresses = account_list(watched);
    const auto values = co_await get_multiple_accounts(link_, endpoints, addresses);
    // A failed read leaves the remembered balances untouched, so the next successful one is
    // compared with the last figures that did arrive.
    if (!values) {
      state_->set_status(std::string(sol_chain), false, "balance read failed, retrying");
      co_return;
    }
    const auto ticks = live_quotes(*market_);
    std::vector<Followed> new_follows;
    const auto changes = balance_changes(watched, *values, balances_);
    for (const auto& change : changes) {
      co_await evaluate_balance_change(link_, hub_, *state_, cfg, change.account, change.delta, ticks, endpoints,
                                       new_follows);
    }
    if (!new_follows.empty()) {
      merge_followed(follow_, std::move(new_follows), hub_.clock().now_ms());
      // Written only when evaluation found new accounts; the merge with an empty list above is not
      // stored by itself.
      hub_.market_store().kv_set(std::string(sol_follow_key), write_followed_json(follow_));
    }
    // A mint that was looked up but has no holders left does not count as listed: of five mints,
    // one without a list and one with an empty list give "3 of 5 tokens".
    const auto listed = std::ranges::count_if(mints, [&](const std::string& mint) {
      const auto found = holder_lists_.find(mint);
      return found != holder_lists_.end() && !found->second.holders.empty();
    });
    state_->set_status(std::string(sol_chain), true,
                       fmt::format("{} of {} tokens · {} holder wallets · {} followed · balances every 30 s{}", listed,
                                   mints.size(), holder_count, followed_count,
                                   keyed ? "" : " · holder lists from before (no key now)"));
  }

  // 30 s, ended at once by a settings save.
  boost::asio::awaitable<void> pause(std::uint64_t revision) {
    co_await wait_unless_settings_change(*state_, sol_cycle_pause, revision);
  }

  RpcLink link_;
  feeds::FeedHub& hub_;
  std::shared_ptr<OnchainState> state_;
  std::shared_ptr<feeds::MarketFeed> market_;
  HolderLists holder_lists_;
  std::unordered_map<std::string, double> balances_;
  std::vector<Followed> follow_;
};

}  // namespace

boost::asio::awaitable<void> run_solana_watcher(RpcLink link, feeds::FeedHub& hub, std::shared_ptr<OnchainState> state,
                                                std::shared_ptr<feeds::MarketFeed> market) {
  SolanaWatcher watcher(link, hub, std::move(state), std::move(market));
  co_await watcher.run();
}

}  // namespace kestrune::onchain
