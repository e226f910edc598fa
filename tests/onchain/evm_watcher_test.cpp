#include "onchain/evm_watcher.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "onchain/onchain_rig.hpp"

namespace kestrune::fakes {
void PrintTo(const LogsCall& call, std::ostream* out) {
  *out << call.host << " " << call.from << ".." << call.to << " (" << call.addresses << " addresses)";
}
}  // namespace kestrune::fakes

namespace kestrune::onchain {
namespace {

using namespace std::chrono_literals;
using fakes::LogsCall;

constexpr auto token_address = "0x1111111111111111111111111111111111111111";
constexpr auto arb_first = "arbitrum-one-rpc.publicnode.com";
constexpr auto arb_second = "arb1.arbitrum.io";
constexpr auto arb_third = "arbitrum.drpc.org";
constexpr auto eth_first = "ethereum-rpc.publicnode.com";

// One chain's watcher against fake nodes on virtual time. The test moves the clock only while the watcher is
// parked: a poll ends with a status text or a recorded call, and what follows up to its wait runs at once.
class WatcherRig : public testing::OnchainRig {
public:
  WatcherRig() : OnchainRig({arb_first, arb_second, arb_third, eth_first, "eth.llamarpc.com", "eth.drpc.org"}) {
    state_->publish_tokens({{"arb", {{token_address, OnchainToken{.symbol = "ARBUSDT", .price = 1, .decimals = 18}}}},
                            {"eth", {{token_address, OnchainToken{.symbol = "ETHUSDT", .price = 1, .decimals = 18}}}}});
  }

  void start(std::string_view chain) {
    hub_->spawn(run_evm_watcher(link(), *hub_, state_, market_, *chain_info(chain)));
  }
  // The watcher's first poll with the head at 1000, so that the next scan starts at 1001.
  bool first_poll_on_arb() {
    node_.set_head(arb_first, 1000);
    start("arb");
    return status_starts("arb", "ok block 1000 ");
  }
  std::string status(std::string_view chain) {
    const auto all = state_->status();
    const auto found = all.find(std::string(chain));
    return found == all.end() ? "" : (found->second.ok ? "ok " : "not ok ") + found->second.note;
  }
  bool calls_reach(std::size_t count) {
    return rig_.wait_for([&] { return node_.logs_calls().size() >= count; });
  }
  bool status_is(std::string_view chain, std::string_view want) {
    return rig_.wait_for([&] { return status(chain) == want; });
  }
  bool status_starts(std::string_view chain, std::string_view prefix) {
    return rig_.wait_for([&] { return status(chain).starts_with(prefix); });
  }
  std::vector<LogsCall> calls_from(std::size_t first) {
    const auto all = node_.logs_calls();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(first, all.size())), all.end()};
  }
  static LogsCall on_arb(std::uint64_t from, std::uint64_t to) { return {arb_first, from, to, 1}; }
};

class EvmWatcherTest : public ::testing::Test, public WatcherRig {};

TEST_F(EvmWatcherTest, ScansFromNearTheHeadThenResumesAfterIt) {
  node_.set_head(arb_first, 1000);
  start("arb");
  ASSERT_TRUE(status_is("arb", "ok block 1000 · 1 tokens · arbitrum-one-rpc.publicnode.com · 0 transfers in the last poll"));
  EXPECT_EQ(node_.logs_calls(), std::vector{on_arb(998, 1000)});
  node_.set_head(arb_first, 1010);
  rig_.advance(15s, 500ms);
  ASSERT_TRUE(status_starts("arb", "ok block 1010 "));
  EXPECT_EQ(calls_from(1), std::vector{on_arb(1001, 1010)});
  // A node behind the scan position gives nothing to fetch and leaves the status alone.
  node_.set_head(arb_first, 1005);
  const auto before = node_.methods().size();
  rig_.advance(15s, 500ms);
  ASSERT_TRUE(rig_.wait_for([&] { return node_.methods().size() > before; }));
  rig_.settle();
  EXPECT_EQ(node_.logs_calls().size(), 2u);
  EXPECT_TRUE(status("arb").starts_with("ok block 1010 "));
}

// eth's window is 50 blocks: a larger gap is skipped to near the head, a smaller one is caught up.
TEST_F(EvmWatcherTest, GapsBeyondTheWindowAreSkipped) {
  const struct {
    std::uint64_t head;
    LogsCall want;
  } cases[] = {{1060, {eth_first, 1058, 1060, 1}}, {1051, {eth_first, 1001, 1051, 1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    WatcherRig fresh;
    fresh.node_.set_head(eth_first, 1000);
    fresh.start("eth");
    ASSERT_TRUE(fresh.calls_reach(1));
    ASSERT_TRUE(fresh.status_starts("eth", "ok block 1000 "));
    fresh.node_.set_head(eth_first, c.head);
    fresh.rig_.advance(15s, 500ms);
    ASSERT_TRUE(fresh.calls_reach(2));
    EXPECT_EQ(fresh.calls_from(1), std::vector{c.want});
  }
}

TEST_F(EvmWatcherTest, LearnsABlockLimitOnceAndThenFailsOnIt) {
  ASSERT_TRUE(first_poll_on_arb());
  // 1001..1030 is more than the node's 10 blocks: the same poll is made again at once in ranges of 10.
  node_.set_head(arb_first, 1030);
  node_.on_logs([](const LogsCall& call) {
    return call.to - call.from + 1 > 10 ? fakes::range_refusal("10") : fakes::rpc_result(boost::json::array{});
  });
  rig_.advance(15s, 500ms);
  ASSERT_TRUE(status_starts("arb", "ok block 1030 "));
  EXPECT_EQ(calls_from(1), (std::vector{on_arb(1001, 1030), on_arb(1001, 1010), on_arb(1011, 1020), on_arb(1021, 1030)}));
  // The window is now min(2400, 12 × 10): a gap of 121 blocks is skipped.
  node_.set_head(arb_first, 1152);
  rig_.advance(15s, 500ms);
  ASSERT_TRUE(status_starts("arb", "ok block 1152 "));
  EXPECT_EQ(calls_from(5), std::vector{on_arb(1150, 1152)});
  // The same limit again is an ordinary failure: halved down to one block, then the status and a switch.
  node_.on_logs([](const LogsCall&) { return fakes::range_refusal("10"); });
  node_.set_head(arb_first, 1155);
  node_.set_head(arb_second, 1155);
  rig_.advance(15s, 500ms);
  ASSERT_TRUE(status_starts("arb", "not ok arbitrum-one-rpc.publicnode.com: Under the Free tier plan, you can make eth_getLogs"));
  EXPECT_EQ(calls_from(6), (std::vector{on_arb(1153, 1155), on_arb(1153, 1154), on_arb(1153, 1153)}));
}

// The providers word their limits as "2K": the next poll fetches ranges of 2,000 blocks.
TEST_F(EvmWatcherTest, AKiloBlockLimitGivesRangesOfTwoThousand) {
  ASSERT_TRUE(first_poll_on_arb());
  node_.on_logs([](const LogsCall& call) {
    return call.to - call.from + 1 > 2000 ? fakes::range_refusal("2K") : fakes::rpc_result(boost::json::array{});
  });
  node_.set_head(arb_first, 3300);
  rig_.advance(15s, 500ms);
  ASSERT_TRUE(status_starts("arb", "ok block 3300 "));
  EXPECT_EQ(calls_from(1), (std::vector{on_arb(1001, 3300), on_arb(1001, 3000), on_arb(3001, 3300)}));
}

TEST_F(EvmWatcherTest, FailingRangesAreHalvedDownToOneBlock) {
  ASSERT_TRUE(first_poll_on_arb());
  node_.on_logs([](const LogsCall& call) {
    return call.from == 1001 && call.to == 1008 ? fakes::html_page(502) : fakes::rpc_result(boost::json::array{});
  });
  node_.set_head(arb_first, 1008);
  rig_.advance(15s, 500ms);
  ASSERT_TRUE(status_starts("arb", "ok block 1008 "));
  EXPECT_EQ(calls_from(1), (std::vector{on_arb(1001, 1008), on_arb(1001, 1004), on_arb(1005, 1008)}));
  // A one-block range that fails fails the poll: status, switch, and the block is asked again later.
  node_.on_logs([](const LogsCall&) { return fakes::html_page(502); });
  node_.set_head(arb_first, 1009);
  rig_.advance(15s, 500ms);
  ASSERT_TRUE(status_is("arb", "not ok arbitrum-one-rpc.publicnode.com: HTTP 502 Bad Gateway: syntax error"));
  EXPECT_EQ(calls_from(4), std::vector{on_arb(1009, 1009)});
}

TEST_F(EvmWatcherTest, FailingNodesAreCycledAndTheFirstComesBackAfter900s) {
  for (const auto* host : {arb_first, arb_second, arb_third}) {
    node_.fail_host(host);
  }
  start("arb");
  std::vector<std::string> hosts;
  std::vector<std::string> statuses;
  // Each failed poll replaces the status, so the mark below shows when the poll has ended and the wait begun.
  constexpr auto polling = "polling";
  const auto next_host = [&] {
    const auto count = hosts.size();
    EXPECT_TRUE(rig_.wait_for([&] { return node_.methods().size() > count && status("arb") != std::string("not ok ") + polling; }));
    hosts.push_back(node_.methods().at(count));
    statuses.push_back(status("arb"));
    state_->set_status("arb", false, polling);
  };
  state_->set_status("arb", false, polling);
  next_host();
  for (int poll = 0; poll < 3; ++poll) {
    rig_.advance(15s, 500ms);
    next_host();
  }
  EXPECT_EQ(hosts, (std::vector<std::string>{std::string(arb_first) + " eth_blockNumber",
                                             std::string(arb_second) + " eth_blockNumber",
                                             std::string(arb_third) + " eth_blockNumber",
                                             std::string(arb_first) + " eth_blockNumber"}));
  EXPECT_EQ(statuses.at(1), "not ok arb1.arbitrum.io: HTTP 503 Service Unavailable: syntax error");
  // Polls 15 s apart keep cycling. Poll 61, the first more than 900 s after the first switch, would be on the
  // second node by the cycle and goes back to the first.
  for (int poll = 4; poll <= 61; ++poll) {
    rig_.advance(15s, 500ms);
    next_host();
  }
  EXPECT_EQ(hosts.at(59), std::string(arb_third) + " eth_blockNumber");
  EXPECT_EQ(hosts.at(61), std::string(arb_first) + " eth_blockNumber");
}

TEST_F(EvmWatcherTest, ASaveDuringTheWaitRescansFromNearTheHeadWithin500ms) {
  ASSERT_TRUE(first_poll_on_arb());
  node_.set_head(arb_first, 1020);
  rig_.advance(2s, 500ms);
  state_->set_cfg({});
  rig_.advance(500ms, 500ms);
  ASSERT_TRUE(calls_reach(2));
  EXPECT_EQ(calls_from(1), std::vector{on_arb(1018, 1020)});
}

TEST_F(EvmWatcherTest, AChainSwitchedOffReportsOffEvery5s) {
  OnchainCfg cfg;
  cfg.chains["arb"] = false;
  state_->set_cfg(cfg);
  node_.set_head(arb_first, 1000);
  start("arb");
  ASSERT_TRUE(status_is("arb", "not ok off"));
  state_->set_status("arb", true, "seen");
  rig_.advance(5s, 500ms);
  ASSERT_TRUE(status_is("arb", "not ok off"));
  EXPECT_TRUE(node_.methods().empty());
  // Turned on again it scans from near the head.
  state_->set_cfg({});
  rig_.advance(5s, 500ms);
  ASSERT_TRUE(calls_reach(1));
  EXPECT_EQ(node_.logs_calls(), std::vector{on_arb(998, 1000)});
}

TEST_F(EvmWatcherTest, AChainWithoutTokensSaysSoOnceTheUniverseIsBuilt) {
  state_->publish_tokens({{"eth", {}}});
  start("arb");
  ASSERT_TRUE(status_is("arb", "ok no Binance-futures tokens on this chain right now"));
  EXPECT_TRUE(node_.methods().empty());
}

TEST_F(EvmWatcherTest, TenAddressNodesGetBatchesOfTenAndADoubledInterval) {
  TokenTable table;
  for (int index = 0; index < 25; ++index) {
    table["arb"][fmt::format("0x{:040x}", index + 1)] = OnchainToken{.symbol = "ARBUSDT", .price = 1, .decimals = 18};
  }
  state_->publish_tokens(table);
  node_.set_head(arb_first, 1000);
  node_.on_logs([](const LogsCall& call) {
    return call.addresses > 10 ? fakes::address_refusal() : fakes::rpc_result(boost::json::array{});
  });
  start("arb");
  ASSERT_TRUE(status_starts("arb", "ok block 1000 · 25 tokens "));
  EXPECT_EQ(node_.logs_calls(), (std::vector<LogsCall>{{arb_first, 998, 1000, 25},
                                                         {arb_first, 998, 1000, 10},
                                                         {arb_first, 998, 1000, 10},
                                                         {arb_first, 998, 1000, 5}}));
  node_.set_head(arb_first, 1001);
  rig_.advance(15s, 500ms);
  rig_.settle();
  EXPECT_EQ(node_.logs_calls().size(), 4u) << "the interval is doubled";
  rig_.advance(15s, 500ms);
  ASSERT_TRUE(calls_reach(7));
}

}  // namespace
}  // namespace kestrune::onchain
