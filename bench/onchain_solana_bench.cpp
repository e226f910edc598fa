// One Solana watcher cycle's work between its node calls, from recorded answers: the watch list of 100 mints
// with 20 holders each and 300 followed accounts, the 23 answers of the balance read, the balance changes of a
// quarter of the accounts valued against the rules, and for those that pass the transaction's token balances
// read, the other side picked and tested on the curve. It runs inside the watcher's 30 s cycle, so it must stay
// a small share of it. Paired with the balance answers only read, the cycle's floor.
#include <chrono>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include "net/http_client.hpp"
#include "onchain/curve_point.hpp"
#include "onchain/onchain_cfg.hpp"
#include "onchain/rpc_call.hpp"
#include "onchain/solana_accounts.hpp"
#include "onchain/solana_transfers.hpp"

namespace kestrune::onchain {
namespace {

// Together these give 100 * 20 + 300 = 2300 watched accounts, which is also the item count both
// benchmarks report.
constexpr int mint_count = 100;
constexpr int holders_per_mint = 20;
constexpr int follow_count = 300;
constexpr double cycle_ms = 30000;
constexpr auto wallet = "AKnL4NNf3DGWZJS6cPknBuEGnVsV4A4m5tgebLHaRSZ9";
constexpr auto receiver = "9hSR6S7WPtxmTojgo6GG3k4yDPecgJY292j7xrsUGWBu";

// Builds one account as the node's parsed JSON. Doubled braces are fmt's escape for a literal one.
// The amount appears in raw units of six decimals and in whole tokens, so 2e6 tokens also read as
// 2000000000000.
std::string token_account(double amount) {
  return fmt::format(R"({{"data":{{"parsed":{{"info":{{"isNative":false,"mint":"M","owner":"{}","state":"initialized",)"
                     R"("tokenAmount":{{"amount":"{}","decimals":6,"uiAmount":{},"uiAmountString":"{}"}}}},)"
                     R"("type":"account"}},"program":"spl-token","space":165}},"executable":false,"lamports":2039280,)"
                     R"("owner":"TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA","rentEpoch":0}})",
                     wallet, static_cast<long long>(amount * 1e6), amount, amount);
}

// Holds the recorded inputs, built once before the timed loop and then only read through a const
// object.
struct CycleRig {
  CycleRig() {
    for (int m = 0; m < mint_count; ++m) {
      const auto mint = fmt::format("Mint{:04}", m);
      mints.push_back(mint);
      // At a price of 1 an amount in tokens is also its value: a move of 3 million is 0.3% of this
      // market cap and 6% of this volume.
      tokens[mint] = OnchainToken{.symbol = fmt::format("T{}USDT", m), .mcap = 1e9, .vol24 = 5e7, .price = 1};
      auto& list = lists[mint];
      list.fetched = 1;
      for (int h = 0; h < holders_per_mint; ++h) {
        list.holders.push_back({fmt::format("Acct{:04}x{:02}", m, h), wallet});
      }
    }
    // The modulo spreads the followed accounts over the mints, three to each, and their names
    // never match a holder's.
    for (int f = 0; f < follow_count; ++f) {
      follow.push_back({fmt::format("Follow{:04}", f), receiver, mints[f % mint_count], 2});
    }
    // The list is built by the same calls in the same order as in the timed loop, because answers
    // carry no account name: a value belongs to an account only by its position.
    auto watched = holder_accounts(mints, lists);
    std::unordered_set<std::string> holder_set;
    for (const auto& account : watched) {
      holder_set.insert(account.acct);
    }
    followed_outside_holders(watched, follow, holder_set, mints);
    // A quarter of the accounts moved since the last cycle; every eighth by 3 million tokens, which passes.
    for (std::size_t start = 0; start < watched.size(); start += accounts_per_call) {
      std::string body = R"({"id":1,"jsonrpc":"2.0","result":{"context":{"slot":1},"value":[)";
      for (auto index = start; index < std::min(watched.size(), start + accounts_per_call); ++index) {
        before[watched[index].acct] = 5e6;
        // Index 0 drops from 5e6 to 2e6, index 4 loses just 10 tokens, and indexes 1 to 3 stay
        // unchanged. Over 2300 accounts that makes 575 changes, 288 of them large.
        const double now = index % 8 == 0 ? 2e6 : (index % 4 == 0 ? 5e6 - 10 : 5e6);
        body += (index == start ? "" : ",") + token_account(now);
      }
      answers.push_back(net::HttpResponse{.status = 200, .reason = "OK", .body = body + "]}}"});
    }
    // The receiver has no entry before the transfer, so its whole 3000000 is a gain that matches
    // the wallet's fall from 5000000 to 2000000.
    transaction = boost::json::parse(fmt::format(
        R"({{"meta":{{"preTokenBalances":[{{"mint":"Mint0000","owner":"{}","uiTokenAmount":{{"uiAmountString":"5000000"}}}}],)"
        R"("postTokenBalances":[{{"mint":"Mint0000","owner":"{}","uiTokenAmount":{{"uiAmountString":"2000000"}}}},)"
        R"({{"mint":"Mint0000","owner":"{}","uiTokenAmount":{{"uiAmountString":"3000000"}}}}]}}}})",
        wallet, wallet, receiver));
  }

  // Joins the answers in request order, keeping each value at its account's index. It dereferences
  // each result without a check, so every recorded answer must be a success holding a value array.
  std::vector<boost::json::value> read_answers() const {
    std::vector<boost::json::value> values;
    for (const auto& answer : answers) {
      const auto result = read_rpc_answer(answer);
      const auto& array = result->at("value").as_array();
      values.insert(values.end(), array.begin(), array.end());
    }
    return values;
  }

  std::vector<std::string> mints;
  std::unordered_map<std::string, OnchainToken> tokens;
  HolderLists lists;
  std::vector<Followed> follow;
  std::unordered_map<std::string, double> before;
  std::vector<net::HttpResponse> answers;
  boost::json::value transaction;
};

void BM_SolanaCycle(benchmark::State& state) {
  const CycleRig rig;
  const OnchainCfg cfg;
  double total_ms = 0;
  std::size_t reported = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // The rig is const, so the merge works on a copy, whose cost is part of the measured time.
    auto follow = rig.follow;
    merge_followed(follow, {}, 1);
    auto watched = holder_accounts(rig.mints, rig.lists);
    std::unordered_set<std::string> holder_set;
    for (const auto& account : watched) {
      holder_set.insert(account.acct);
    }
    followed_outside_holders(watched, follow, holder_set, rig.mints);
    benchmark::DoNotOptimize(account_list(watched));
    // A fresh copy lets every iteration start from the same earlier balances and find the same
    // changes.
    auto balances = rig.before;
    for (const auto& change : balance_changes(watched, rig.read_answers(), balances)) {
      // The value is taken from the size of the change; its sign is used later, to tell whether
      // the wallet sent or received.
      const auto value = value_amount(rig.tokens.at(change.account.mint), {}, std::abs(change.delta));
      if (is_implausible(value) || !cfg.passes(value.usd, value.pct_mcap, value.pct_vol, "wallet")) {
        continue;
      }
      // Every passing change reuses the one recorded transaction, whatever its own mint, so the
      // work per change stays the same.
      const auto other = pick_counterparty(solana_token_deltas(rig.transaction, "Mint0000"), wallet, change.delta < 0);
      reported += other && is_on_curve(*other) ? 1 : 0;
    }
    total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["passing"] = static_cast<double>(reported) / static_cast<double>(state.iterations());
  // Mean milliseconds per iteration as a percentage of the cycle: 300 ms would show as 1.
  state.counters["pct_of_cycle"] = total_ms / static_cast<double>(state.iterations()) / cycle_ms * 100;
  state.SetItemsProcessed(state.iterations() * (mint_count * holders_per_mint + follow_count));
}
BENCHMARK(BM_SolanaCycle)->Unit(benchmark::kMillisecond);

// Parses the same answers without comparing or valuing them, and reports the same item count so
// that the two rates compare directly.
void BM_SolanaBalanceAnswersOnly(benchmark::State& state) {
  const CycleRig rig;
  for (auto _ : state) {
    benchmark::DoNotOptimize(rig.read_answers());
  }
  state.SetItemsProcessed(state.iterations() * (mint_count * holders_per_mint + follow_count));
}
BENCHMARK(BM_SolanaBalanceAnswersOnly)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrune::onchain
