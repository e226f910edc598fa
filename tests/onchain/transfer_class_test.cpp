/*
 * Checks the rules that name a transfer from its two addresses and the exchange side known for
 * each, and the small readers that take raw log and provider texts apart. Each test feeds literal
 * inputs to free functions and compares the exact result, so nothing is shared between tests and
 * their order does not matter. The topic, hex and weight cases show how one log is read: topics
 * give the addresses, the hex amount becomes a double, and mints and burns weigh more. The
 * threshold cases then judge a transfer that already has a dollar value.
 */
#include "onchain/transfer_class.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

namespace kestrune::onchain {
namespace {

// Neither address is special, so the class of an alice-to-bob row depends on the exchange sides
// alone.
constexpr auto alice = "0x1111111111111111111111111111111111111111";
constexpr auto bob = "0x2222222222222222222222222222222222222222";

TEST(ClassifyTransfer, Rules) {
  // The two spellings of Binance differ only in case. The cold_to_hot_case_apart row would turn
  // into ex_to_ex if the names were compared exactly.
  const ExchangeSide binance_cold{"Binance", "cold"};
  const ExchangeSide binance_hot{"binance", "hot"};
  const ExchangeSide binance_hot_caps{"Binance", "hot"};
  // An empty role means a known exchange wallet that is neither hot nor cold. It still takes
  // deposits, and a transfer to it from the same exchange's hot wallet is internal.
  const ExchangeSide binance_neither{"Binance", ""};
  const ExchangeSide okx{"OKX", "hot"};
  const ExchangeSide cold{"Kraken", "cold"};
  const std::nullopt_t none = std::nullopt;
  // Rows where two rules could match fix their order. Zero to dead is a mint, so the sender is
  // judged before the receiver, and an exchange sending to the dead address is a burn, so the
  // special addresses win over the exchange sides.
  const struct {
    std::string_view name, from, to;
    std::optional<ExchangeSide> from_side, to_side;
    std::string_view want;
  } cases[] = {
      {"zero_to_dead_is_mint", zero_address, dead_address, none, none, "mint"},
      {"exchange_to_dead_is_burn", alice, dead_address, binance_hot, none, "burn"},
      {"to_zero_is_burn", alice, zero_address, none, none, "burn"},
      {"wallets", alice, bob, none, none, "wallet"},
      {"to_neither_role_is_deposit", alice, bob, none, binance_neither, "deposit"},
      {"to_hot_is_deposit", alice, bob, none, okx, "deposit"},
      {"private_to_cold", alice, bob, none, cold, "to_cold"},
      {"withdrawal", alice, bob, okx, none, "withdrawal"},
      {"cold_to_hot_case_apart", alice, bob, binance_cold, binance_hot, "to_hot"},
      {"hot_to_cold", alice, bob, binance_hot, binance_cold, "to_cold"},
      {"hot_to_hot", alice, bob, binance_hot, binance_hot_caps, "internal"},
      {"hot_to_neither", alice, bob, binance_hot, binance_neither, "internal"},
      {"ex_to_ex", alice, bob, binance_hot, okx, "ex_to_ex"},
      // Callers pass lower case; other spellings are not the special addresses.
      {"upper_x_zero", "0X0000000000000000000000000000000000000000", bob, none, none, "wallet"},
      {"checksummed_dead", alice, "0x000000000000000000000000000000000000dEaD", none, none, "wallet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(classify_transfer(c.from, c.to, c.from_side, c.to_side), c.want);
  }
}

TEST(TransferLogs, TopicToAddress) {
  // A topic is 0x and 64 hex digits with the address in the last 40, which come back lower-cased
  // behind a new 0x. A doubled prefix does no harm because the digits are taken from the end, and
  // a text too short to hold an address is returned as it came.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"0x000000000000000000000000ABCDEF0123456789ABCDEF0123456789ABCDEF01",
       "0xabcdef0123456789abcdef0123456789abcdef01"},
      {"0x0x00000000000000000000000000000000000000000000000000000000000000ff",
       "0x00000000000000000000000000000000000000ff"},
      {"0x1234", "0x1234"},
      {"0x", "0x"},
  };
  for (const auto& [topic, want] : cases) {
    SCOPED_TRACE(topic);
    EXPECT_EQ(topic_to_address(topic), want);
  }
}

TEST(TransferLogs, HexToF64) {
  // A character that is no hex digit counts as 0 but keeps its place: 0x1g is 1 * 16 + 0 = 16, not
  // 1. The exact comparison holds for 2e18 too, since a double can represent that value without
  // rounding.
  const std::pair<std::string_view, double> cases[] = {
      {"0x", 0}, {"", 0}, {"0x10", 16}, {"0x0x10", 16}, {"0x1g", 16}, {"0xFF", 255}, {"0x1bc16d674ec80000", 2e18}};
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(hex_to_f64(text), want);
  }
}

TEST(TransferLogs, ParseRangeLimit) {
  // The number counts only when the block range wording follows it, so a limit on results gives
  // nothing, and neither does 0. In the 18446744073709552K row the digits fit 64 bits, but times
  // 1000 they pass the largest value by 385, so the multiplication needs its own overflow check.
  const std::pair<std::string_view, std::optional<std::uint64_t>> cases[] = {
      {"eth_getLogs requests may span up to a 500 block range", 500},
      {"You can make eth_getLogs requests with up to a 10 block range", 10},
      {"YOU CAN MAKE REQUESTS UP TO A 2000 BLOCKS RANGE", 2000},
      // The providers' own wordings: a K suffix, a thousands separator, spaces before the word.
      {"Under the Free tier plan, you can make eth_getLogs requests with up to a 2K block range", 2000},
      {"up to a 2k block range", 2000},
      {"Log response size exceeded. You can make eth_getLogs requests with up to a 10,000 block range", 10000},
      {"up to a 1,000,000 block range", 1000000},
      {"up to a 10K   block range", 10000},
      {"up to a 500block range", 500},
      {"up to a 0 block range", std::nullopt},
      {"up to a 0K block range", std::nullopt},
      {"up to a  block range", std::nullopt},
      {"up to a K block range", std::nullopt},
      // A comma that starts no group of three digits ends the number before it.
      {"up to a 10,00 block range", std::nullopt},
      {"up to a 10, block range", std::nullopt},
      {"up to a 10KK block range", std::nullopt},
      {"up to a 99999999999999999999999 block range", std::nullopt},
      {"up to a 18446744073709552K block range", std::nullopt},
      {"up to a 10000 results", std::nullopt},
      {"query returned more than 10000 results", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_range_limit(text), want);
  }
}

TEST(TransferLogs, TransferWeight) {
  constexpr auto zero_topic = "0x0000000000000000000000000000000000000000000000000000000000000000";
  constexpr auto dead_topic = "0x000000000000000000000000000000000000000000000000000000000000dead";
  constexpr auto plain_topic = "0x0000000000000000000000001111111111111111111111111111111111111111";
  // Builds a log that holds nothing but topics. The order matters: signature first, then sender,
  // then receiver.
  const auto log = [](std::initializer_list<std::string_view> topics) {
    boost::json::array out;
    for (const auto topic : topics) {
      out.emplace_back(topic);
    }
    // Boost.JSON turns a braced list of pairs that start with a string into an object, so this is
    // an object with one member and not an array.
    return boost::json::value{{"topics", out}};
  };
  // A mint or a burn doubles the weight, here from 5 to 10. Missing or malformed topics leave the
  // amount as it is instead of failing, and with two topics there is no receiver to look at.
  const struct {
    std::string_view name;
    boost::json::value log;
    double want;
  } cases[] = {
      {"no_topics", boost::json::parse("{}"), 5},
      {"topics_not_an_array", boost::json::parse(R"({"topics":"x"})"), 5},
      {"mint", log({"sig", zero_topic, plain_topic}), 10},
      {"burn_to_dead", log({"sig", plain_topic, dead_topic}), 10},
      {"two_topics_checks_only_the_sender", log({"sig", plain_topic}), 5},
      {"plain", log({"sig", plain_topic, plain_topic}), 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(transfer_weight(5, c.log), c.want);
  }
}

TEST(TransferLogs, PassesThresholdsTakesPresenceApart) {
  // The flag ahead of each share says whether that share is known. With a false flag the number is
  // ignored, which is why 99 does not help the second call.
  const OnchainCfg cfg;
  EXPECT_TRUE(passes_thresholds(cfg, 200000, true, 0.3, false, 0, "wallet"));
  EXPECT_FALSE(passes_thresholds(cfg, 200000, false, 0.3, false, 99, "wallet")) << "unknown shares count for nothing";
  EXPECT_TRUE(passes_thresholds(cfg, 200000, false, 0, true, 2, "wallet"));
  // Five million dollars pass on size alone, with both shares unknown.
  EXPECT_TRUE(passes_thresholds(cfg, 5e6, false, 0, false, 0, "wallet"));
}

}  // namespace
}  // namespace kestrune::onchain
