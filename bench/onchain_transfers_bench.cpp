// One poll's evaluation on a busy chain: 2000 Transfer logs of 500 watched tokens, every tier and contract answer
// already cached (so no node is asked), the transfers that pass stored as feed rows and pushed. It runs inside the
// chain's watcher between polls, so it must stay a small share of the fastest chain's 10 s interval. Paired with
// the same logs only decoded and valued, the evaluation's floor.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include "feeds/market_feed.hpp"
#include "hub/hub_rig.hpp"
#include "onchain/evm_transfers.hpp"
#include "onchain/onchain_state.hpp"

namespace kestrune::onchain {
namespace {

constexpr int token_count = 500;
constexpr int log_count = 2000;
constexpr int exchange_count = 40;
constexpr double fastest_interval_ms = 10000;  // bsc's public interval
// Three million tokens of six decimals at 1 USD pass the default rules; a thousandth of a token passes none.
constexpr std::uint64_t large_raw = 3'000'000'000'000;
constexpr std::uint64_t small_raw = 1000;

std::string address(std::string_view kind, int index) { return fmt::format("0x{}{:036x}", kind, index); }
std::string topic(const std::string& address) { return "0x000000000000000000000000" + address.substr(2); }

struct TransfersRig {
  TransfersRig() {
    rig.start();
    OnchainCfg cfg;
    TokenTable table;
    for (int index = 0; index < token_count; ++index) {
      table["eth"][address("7070", index)] =
          OnchainToken{.symbol = fmt::format("T{}USDT", index), .mcap = 1e9, .vol24 = 5e7, .price = 1, .decimals = 6};
    }
    for (int index = 0; index < exchange_count; ++index) {
      const auto exchange = address("e0e0", index);
      cfg.labels[exchange] = fmt::format("Exchange: Venue{} {}", index % 8, index);
      state->cache_tier("eth:" + exchange, TierEntry{index % 2 == 0 ? "hot" : "cold", rig.now_ms()});
    }
    state->set_cfg(cfg);
    state->publish_tokens(std::move(table));
    // A quarter of the logs are large deposits or withdrawals, a quarter large moves between wallets, half small.
    for (int index = 0; index < log_count; ++index) {
      const auto wallet = address("a0a0", index);
      state->cache_code(wallet, index % 7 == 0);
      const auto exchange = address("e0e0", index % exchange_count);
      const bool large = index % 2 == 0;
      const auto& from = index % 4 == 0 ? exchange : wallet;
      const auto& to = index % 4 == 0 ? wallet : (index % 4 == 2 ? address("a0a0", index + 1) : exchange);
      state->cache_code(address("a0a0", index + 1), false);
      logs.push_back(boost::json::parse(fmt::format(
          R"({{"address":"{}","transactionHash":"0x{:064x}","logIndex":"0x{:x}","blockTimestamp":"0x6553f100",)"
          R"("data":"0x{:x}","topics":["0xddf252ad1be2c89b69c2b068fc378daa952ba7f163c4a11628f55a4df523b3ef","{}","{}"]}})",
          address("7070", index % token_count), index, index % 5, large ? large_raw : small_raw,
          topic(from), topic(to))));
    }
  }

  hub::testing::HubRig rig{hub::testing::silent_streams()};
  std::shared_ptr<OnchainState> state = load_builtin_wallet_labels({});
  std::shared_ptr<feeds::MarketFeed> market = std::make_shared<feeds::MarketFeed>(feeds::LiveRules{});
  std::vector<boost::json::value> logs;
};

void BM_EvaluateTransfers(benchmark::State& state) {
  TransfersRig fixture;
  auto client = onchain_http_client();
  double total_ms = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    fixture.rig.run(evaluate_transfers(RpcLink{**client}, fixture.rig.hub(), *fixture.state, *fixture.market,
                                       *chain_info("eth"), "https://eth.drpc.org", fixture.logs));
    total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["alerts"] = static_cast<double>(fixture.rig.events().of("feed").size()) /
                             static_cast<double>(state.iterations());
  state.counters["pct_of_interval"] = total_ms / static_cast<double>(state.iterations()) / fastest_interval_ms * 100;
  state.SetItemsProcessed(state.iterations() * log_count);
}
BENCHMARK(BM_EvaluateTransfers)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_DecodeAndValueTransfers(benchmark::State& state) {
  TransfersRig fixture;
  const auto tokens = fixture.state->tokens();
  for (auto _ : state) {
    double usd = 0;
    for (const auto& candidate : collect_candidates(fixture.logs)) {
      usd += value_transfer(tokens.at("eth").at(candidate.token), {}, candidate.raw_amount).usd;
    }
    benchmark::DoNotOptimize(usd);
  }
  state.SetItemsProcessed(state.iterations() * log_count);
}
BENCHMARK(BM_DecodeAndValueTransfers)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrune::onchain
