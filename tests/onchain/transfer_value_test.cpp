/*
 * Follows a transfer from raw log to graded report. collect_candidates reduces a batch of logs to
 * one leg per transaction and token, value_transfer turns a raw amount into dollars and into
 * shares of market cap and daily volume, and the settings and transfer_severity judge that result.
 * The remaining cases cover the lowest dollar amount worth looking at, shares too large to
 * believe, and the time given to a transfer. Apart from collecting, the tests start from hand-made
 * tokens and amounts, so each stage is checked on its own.
 */
#include "onchain/transfer_value.hpp"

#include <limits>

#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

namespace kestrune::onchain {
namespace {

constexpr auto plain_topic = "0x0000000000000000000000001111111111111111111111111111111111111111";
constexpr auto other_topic = "0x0000000000000000000000002222222222222222222222222222222222222222";
constexpr auto zero_topic = "0x0000000000000000000000000000000000000000000000000000000000000000";
constexpr auto signature = "0xddf252ad1be2c89b69c2b068fc378daa952ba7f163c4a11628f55a4df523b3ef";

// Makes a log in the shape a node returns, with the amount as hex in data and three topics. The
// receiver is fixed; only the sender varies, so that passing zero_topic makes a mint. The doubled
// braces are fmt's escape for literal ones.
boost::json::value transfer_log(std::string_view tx, std::string_view token, std::uint64_t amount,
                                std::string_view from = plain_topic) {
  return boost::json::parse(fmt::format(R"({{"address":"{}","transactionHash":"{}","data":"0x{:x}","topics":["{}","{}","{}"]}})",
                                        token, tx, amount, signature, from, other_topic));
}

TEST(CollectCandidates, OneLegPerTransactionAndToken) {
  // A log needs three topics to count as a transfer. Legs compete by weight, but the candidate
  // keeps the real amount: the mint wins with 300 and still reports 150. The 0xzz1 row reads as 0,
  // 0, 1 and so gives 1.
  const struct {
    std::string_view name;
    std::vector<boost::json::value> logs;
    std::vector<std::pair<std::string, double>> want;  // (tx, raw amount) in order
  } cases[] = {
      {"largest_leg_wins", {transfer_log("0xa", "0xT", 100), transfer_log("0xa", "0xT", 300)}, {{"0xa", 300}}},
      // The mint's weight is 300 against the transfer's 250.
      {"mint_outweighs_larger_transfer", {transfer_log("0xa", "0xT", 250), transfer_log("0xa", "0xT", 150, zero_topic)},
       {{"0xa", 150}}},
      {"token_case_ignored", {transfer_log("0xa", "0xT", 100), transfer_log("0xa", "0xt", 50)}, {{"0xa", 100}}},
      {"tokens_apart", {transfer_log("0xa", "0xT", 1), transfer_log("0xa", "0xU", 2)}, {{"0xa", 1}, {"0xa", 2}}},
      {"removed_logs_skipped",
       {boost::json::parse(R"({"removed":true,"transactionHash":"0xa","data":"0x1","topics":["a","b","c"]})")}, {}},
      {"two_topics_skipped", {boost::json::parse(R"({"transactionHash":"0xa","data":"0x1","topics":["a","b"]})")}, {}},
      {"topics_not_an_array", {boost::json::parse(R"({"transactionHash":"0xa","topics":{}})")}, {}},
      {"not_an_object", {boost::json::parse("[1]"), boost::json::parse("null")}, {}},
      // Missing texts are empty and a missing or odd amount reads as digits or 0, never a failure.
      {"missing_members", {boost::json::parse(R"({"data":7,"topics":[1,2,3]})")}, {{"", 0}}},
      {"non_hex_data", {boost::json::parse(R"({"transactionHash":"0xb","data":"0xzz1","topics":["a","b","c"]})")},
       {{"0xb", 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = collect_candidates(c.logs);
    std::vector<std::pair<std::string, double>> seen;
    for (const auto& candidate : got) {
      seen.emplace_back(candidate.tx, candidate.raw_amount);
    }
    // Comparing whole vectors checks the order of the candidates as well as their number and
    // amounts.
    EXPECT_EQ(seen, c.want);
  }
  // The token comes out in lower case, the form in which 0xT and 0xt above fall together.
  const auto lowered = collect_candidates(std::vector{transfer_log("0xa", "0xABcd", 1)});
  ASSERT_EQ(lowered.size(), 1u);
  EXPECT_EQ(lowered[0].token, "0xabcd");
}

// The amounts rise from 0 to 9999, so each log outweighs the one before it and the choice has to
// change right up to the last.
TEST(CollectCandidates, TenThousandLogsOfOneTransactionGiveOne) {
  std::vector<boost::json::value> logs;
  for (std::uint64_t index = 0; index < 10000; ++index) {
    logs.push_back(transfer_log("0xa", "0xT", index));
  }
  const auto got = collect_candidates(logs);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].raw_amount, 9999);
}

// The report rule and grade with the default settings, from the shares a token's data gives a transfer.
TEST(TransferValue, DefaultRulesAndGrades) {
  // Shares are percentages. In the three standard_by_volume rows, 120000 dollars are 3, 8 and 25
  // percent of the volume, which grades them minor, medium and high, while the market cap share
  // stays at 0.1. Market cap can raise the grade by itself: 120000 of 1.5e7 is 0.8 percent and
  // medium, of 5e6 it is 2.4 percent and high.
  const OnchainCfg cfg;
  const struct {
    std::string_view name;
    double usd, mcap, vol24;
    bool passes;
    std::string_view severity;
  } cases[] = {
      {"small_cap_rule", 30000, 5e6, 1e9, true, "minor"},
      {"small_cap_with_volume_share", 30000, 5e6, 4e5, true, "medium"},
      {"standard_by_volume_minor", 120000, 1.2e8, 4e6, true, "minor"},
      {"standard_by_volume_medium", 120000, 1.2e8, 1.5e6, true, "medium"},
      {"standard_by_volume_high", 120000, 1.2e8, 4.8e5, true, "high"},
      {"big_rule_alone_is_minor", 6e6, 6e10, 1.2e9, true, "minor"},
      {"below_every_rule", 90000, 1e9, 1e9, false, "minor"},
      // No market cap: only the big rule or the volume share can pass it.
      {"no_mcap_by_volume", 120000, 0, 4e6, true, "minor"},
      {"no_mcap_no_volume", 120000, 0, 0, false, "minor"},
      {"mcap_share_high", 120000, 5e6, 0, true, "high"},
      {"mcap_share_medium", 120000, 1.5e7, 0, true, "medium"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With a price of 1, a multiplier of 1 and no decimals, the raw amount equals the dollar
    // value, so the rows can be written in dollars.
    const OnchainToken token{.symbol = "XUSDT", .mult = 1, .mcap = c.mcap, .vol24 = c.vol24, .price = 1, .decimals = 0};
    const auto value = value_transfer(token, {}, c.usd);
    EXPECT_EQ(value.usd, c.usd);
    // A market cap or volume of 0 means unknown. The share is then absent, not zero or infinite,
    // and the rules can tell the difference.
    EXPECT_EQ(value.pct_mcap.has_value(), c.mcap > 0);
    EXPECT_EQ(value.pct_vol.has_value(), c.vol24 > 0);
    EXPECT_EQ(cfg.passes(value.usd, value.pct_mcap, value.pct_vol, "wallet"), c.passes);
    EXPECT_EQ(transfer_severity(value), c.severity);
    EXPECT_FALSE(is_implausible(value));
  }
}

TEST(TransferValue, PricesFromTheBoardOverTheMultiplier) {
  // The board quotes 1000 tokens at a time, while the token's own price is for one. Live: 5e9 *
  // 0.012 / 1000 = 60000 dollars. From the unit price: 5e9 * 0.00001 = 50000. Leaving out the
  // multiplier would make the live value a thousand times too large.
  const OnchainToken pepe{.symbol = "1000PEPEUSDT", .mult = 1000, .mcap = 0, .vol24 = 0, .price = 0.00001, .decimals = 18};
  const double raw = 5e9 * 1e18;  // five billion tokens
  const LiveQuotes live{{"1000PEPEUSDT", {.price = 0.012, .vol24 = 3e6}}};
  const auto value = value_transfer(pepe, live, raw);
  EXPECT_DOUBLE_EQ(value.amount, 5e9);
  EXPECT_DOUBLE_EQ(value.usd, 60000);
  EXPECT_FALSE(value.pct_mcap.has_value());
  ASSERT_TRUE(value.pct_vol.has_value()) << "the board's volume stands in for an unknown one";
  EXPECT_DOUBLE_EQ(*value.pct_vol, 2);
  // Without a live price (or with 0) CoinGecko's unit price counts.
  for (const auto& quotes : {LiveQuotes{}, LiveQuotes{{"1000PEPEUSDT", {.price = 0, .vol24 = 0}}}}) {
    EXPECT_DOUBLE_EQ(value_transfer(pepe, quotes, raw).usd, 50000);
  }
}

TEST(TransferValue, FloorAndImplausibleShare) {
  // The same settings are changed step by step, so the order counts. The small-cap rule gives
  // 25000; a share of 0 switches that rule off and leaves 100000; lowering big_usd to 50000 then
  // makes the big rule the cheapest one to meet.
  OnchainCfg cfg;
  EXPECT_EQ(report_floor(cfg), 25000);
  cfg.small_pct_mcap = 0;
  EXPECT_EQ(report_floor(cfg), 100000);
  cfg.big_usd = 50000;
  EXPECT_EQ(report_floor(cfg), 50000);
  // A transfer of 600000 is 60 percent of this market cap and is not believed, while 500000 is
  // exactly 50 percent, so the comparison must stay strict.
  const OnchainToken token{.symbol = "XUSDT", .mult = 1, .mcap = 1e6, .vol24 = 0, .price = 1, .decimals = 0};
  EXPECT_TRUE(is_implausible(value_transfer(token, {}, 600000)));
  EXPECT_FALSE(is_implausible(value_transfer(token, {}, 500000))) << "exactly half is still believed";
}

TEST(TransferValue, TimeFromTheBlockOrNow) {
  // The odd 123 milliseconds tell the fallback apart from a block time, which is a whole number of
  // seconds.
  constexpr std::int64_t now = 1700000000123;
  // The block time is hex seconds in a string: 0x6553f100 is 1700000000, times 1000 for
  // milliseconds. A plain number or a zero falls back to now. A value too large for 64 bits is
  // held at the maximum, because converting an out-of-range double to an integer is undefined in
  // C++.
  const std::pair<std::string_view, std::int64_t> cases[] = {
      {R"({"blockTimestamp":"0x6553f100"})", 1700000000000},
      {R"({})", now},
      {R"({"blockTimestamp":1700000000})", now},
      {R"({"blockTimestamp":"0x0"})", now},
      {R"({"blockTimestamp":"0xffffffffffffffffffffffff"})", std::numeric_limits<std::int64_t>::max()},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(transfer_time(boost::json::parse(text).as_object(), now), want);
  }
}

}  // namespace
}  // namespace kestrune::onchain
