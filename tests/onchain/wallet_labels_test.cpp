/*
 * Checks how wallet labels are read and found. A label text is split into an exchange name and a
 * role, an address is looked up in the user's labels and then in the built-in table, and the label
 * found decides whether the address belongs to an exchange. The lookup tests run on a three-entry
 * table so that they do not depend on the shipped data, which has a test of its own. That one pins
 * the entry counts and the address form that lookups rely on.
 */
#include "onchain/wallet_labels.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "net/ascii.hpp"
#include "onchain/builtin_wallet_labels.hpp"

namespace kestrune::onchain {
namespace {

// Each address is listed under a single chain of the fixture, so a hit on another chain can only
// come from the search across chains.
constexpr auto avax_only = "0x00000000000000000000000000000000000a7a00";
constexpr auto eth_wallet = "0x28c6c06298d514db089934071355e5743bf21d60";
constexpr auto sol_wallet = "5tzFkiKscXHK5ZXCGbXZxdw7gTjjD1mBwuoFbhUvuAi9";

// The table maps chain to address to label. The settings pass through unchanged, which lets a test
// add user labels on top of the same built-in entries.
OnchainState fixture_state(OnchainCfg cfg = {}) {
  return OnchainState(std::move(cfg), parse_label_table(fmt::format(
                                          R"({{"eth":{{"{}":"Binance 14"}},"avax":{{"{}":"Coinbase Cold 3"}},)"
                                          R"("sol":{{"{}":"Binance: Hot Wallet 3"}}}})",
                                          eth_wallet, avax_only, sol_wallet)));
}

TEST(WalletLabels, LabelReadings) {
  // The role has three kinds of answer: hot or cold, an empty text when the label names some other
  // purpose such as fees, and nothing when it gives no hint. Cold wins if both words appear, and
  // deposit wallets count as hot. For the name, "Exchange: OKEx 5" loses its prefix and number,
  // and the rest is then mapped to OKX.
  const struct {
    std::string_view label, name;
    std::optional<std::string> role;
  } cases[] = {
      {"Binance 14", "Binance", std::nullopt},
      {"Binance: Hot Wallet 3", "Binance", "hot"},
      {"Coinbase Cold 3", "Coinbase", "cold"},
      {"Coinbase Prime 2", "Coinbase Prime", std::nullopt},
      {"Hot/Cold", "Hot/Cold", "cold"},
      {"Bitget: Deposit Address", "Bitget", "hot"},
      {"HitBTC: Deposit Funder 2", "HitBTC", "hot"},
      {"Binance: Fee Wallet", "Binance", ""},
      {"Token Deployer", "Token Deployer", ""},
      {"Exchange: OKEx 5", "OKX", std::nullopt},
      {"Huobi: Old Address 3", "HTX", std::nullopt},
      {"Bybit Exchange", "Bybit", std::nullopt},
      {"Kraken #4", "Kraken", std::nullopt},
      {"Hot Wallet", "Hot", "hot"},  // the first word stays
      {"#5", "#5", std::nullopt},
      {"Binance 1a", "Binance 1a", std::nullopt},
      {"hotbit 3", "hotbit", std::nullopt},  // hot only as a whole word
      {"cex:", "cex:", std::nullopt},
      {"   ", "   ", std::nullopt},
      {"Gate.io 2", "Gate", std::nullopt},
      {"Crypto.com Exchange", "Crypto.com", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(exchange_name(c.label), c.name);
    EXPECT_EQ(wallet_role(c.label), c.role);
  }
}

TEST(WalletLabels, BuiltinLookupAcrossEvmChains) {
  const auto state = fixture_state();
  // The result carries the chain the label was listed under, not the one asked for. EVM chains
  // share one address format and are searched together, while Solana stays apart in both
  // directions. The address is compared as given, so the caller has to lower-case it.
  const struct {
    std::string_view name, chain, address;
    std::optional<BuiltinLabel> want;
  } cases[] = {
      {"own_chain", "eth", eth_wallet, BuiltinLabel{"eth", "Binance 14"}},
      {"eth_wallet_on_base", "base", eth_wallet, BuiltinLabel{"eth", "Binance 14"}},
      {"avax_wallet_on_eth", "eth", avax_only, BuiltinLabel{"avax", "Coinbase Cold 3"}},
      {"avax_wallet_on_base", "base", avax_only, BuiltinLabel{"avax", "Coinbase Cold 3"}},
      {"sol_wallet_on_sol", "sol", sol_wallet, BuiltinLabel{"sol", "Binance: Hot Wallet 3"}},
      {"sol_wallet_on_eth", "eth", sol_wallet, std::nullopt},
      {"evm_wallet_on_sol", "sol", eth_wallet, std::nullopt},
      {"upper_case_evm", "eth", "0x28C6C06298D514DB089934071355E5743BF21D60", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(builtin_label(state, c.chain, c.address), c.want);
  }
}

TEST(WalletLabels, UserLabelsComeFirst) {
  // User labels are keyed by address alone, without a chain, and the keys are in lower case.
  OnchainCfg cfg;
  cfg.labels = {{eth_wallet, "my savings"}, {"0x00000000000000000000000000000000000000b0", "hot wallet of Binance"},
                {"0x00000000000000000000000000000000000000c0", "CEX desk"}};
  const auto state = fixture_state(cfg);
  EXPECT_EQ(wallet_label(state, "eth", eth_wallet), "my savings");
  EXPECT_EQ(wallet_label(state, "eth", "0x28C6C06298D514DB089934071355E5743BF21D60"), "my savings")
      << "a user label is found by the lower-case address";
  // The table has no arb entry at all, and the address is still found through avax.
  EXPECT_EQ(wallet_label(state, "arb", avax_only), "Coinbase Cold 3");
  EXPECT_EQ(wallet_label(state, "eth", ""), std::nullopt);
  // The user's wording decides first. "my savings" covers the listed Binance 14 and makes the
  // address private, while the word hot or a leading CEX is enough to make an otherwise unknown
  // address an exchange.
  const struct {
    std::string_view name, address;
    bool want;
  } cases[] = {
      {"private_name_hides_a_listed_exchange", eth_wallet, false},
      {"hot_word_makes_an_exchange", "0x00000000000000000000000000000000000000b0", true},
      {"cex_prefix", "0x00000000000000000000000000000000000000c0", true},
      {"builtin_only", avax_only, true},
      {"unknown", "0x00000000000000000000000000000000000000d0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_exchange_address(state, "eth", c.address), c.want);
  }
}

// The shipped table is whatever the data file holds; every EVM address is in the form lookups compare.
TEST(WalletLabels, ShippedTableParses) {
  const auto table = parse_label_table(builtin_wallet_labels_json());
  ASSERT_FALSE(table.empty());
  std::size_t total = 0;
  for (const auto& [chain, labels] : table) {
    total += labels.size();
    for (const auto& [address, label] : labels) {
      // Solana addresses are base58, where case carries meaning and the length varies, so neither
      // check applies to them.
      if (chain != "sol") {
        EXPECT_EQ(address.size(), 42u) << address;
        EXPECT_EQ(address, net::lower_ascii(address));
      }
      EXPECT_FALSE(label.empty());
    }
  }
  // The counts are pinned to the data file, so adding or removing a label means changing these
  // numbers too.
  EXPECT_EQ(total, 948u);
  EXPECT_EQ(table.at("eth").size(), 831u);
  EXPECT_TRUE(load_builtin_wallet_labels({})->builtin_labels == table);
}

TEST(WalletLabels, UnreadableTableIsEmpty) {
  // Both broken JSON and valid JSON of the wrong shape give a table with no chains, not one with
  // an empty eth entry.
  for (const auto text : {"", "[]", R"({"eth":[]})", R"({"eth":{"0x1":5}})", "{"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(parse_label_table(text).empty());
  }
}

}  // namespace
}  // namespace kestrune::onchain
