/*
 * Checks the table of EVM chains and the helpers around it: lookup by identifier, display names,
 * the order of RPC addresses with and without a provider key, and the short name shown for an
 * endpoint. It also covers splitting USDT symbols into their base. The functions depend on their
 * arguments and fixed tables, so each test simply compares results.
 */
#include "onchain/chains.hpp"

#include <gtest/gtest.h>

namespace kestrune::onchain {
namespace {

TEST(Chains, TableRowsInOrder) {
  std::vector<std::string_view> ids;
  // Each row must be found again by its own identifier; two rows sharing one but differing in name
  // would fail here.
  for (const auto& chain : chain_table()) {
    ids.push_back(chain.id);
    EXPECT_EQ(chain_info(chain.id)->name, chain.name);
  }
  EXPECT_EQ(ids, (std::vector<std::string_view>{"eth", "bsc", "base", "arb", "op", "polygon", "avax", "hyper"}));
  EXPECT_FALSE(chain_info("sol").has_value()) << "Solana is no row of the EVM table";
  EXPECT_EQ(chain_info("bsc")->cg_platform, "binance-smart-chain");
  EXPECT_EQ(chain_info("arb")->window_blocks, 2400u);
}

TEST(Chains, DisplayNames) {
  // Solana has a display name although the table has no row for it. Identifiers are matched by
  // case, and an unknown one gives "?".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"sol", "Solana"}, {"arb", "Arbitrum"}, {"hyper", "HyperEVM"}, {"ETH", "?"}, {"", "?"}};
  for (const auto& [id, want] : cases) {
    SCOPED_TRACE(id);
    EXPECT_EQ(chain_display_name(id), want);
  }
}

TEST(Chains, RpcUrls) {
  const std::vector<std::string> eth_public{"https://ethereum-rpc.publicnode.com", "https://eth.llamarpc.com",
                                            "https://eth.drpc.org"};
  EXPECT_EQ(rpc_urls(*chain_info("eth"), "   "), eth_public) << "a blank key is no key";
  auto keyed = eth_public;
  keyed.insert(keyed.begin(), "https://eth-mainnet.g.alchemy.com/v2/KEY");
  EXPECT_EQ(rpc_urls(*chain_info("eth"), " KEY "), keyed) << "Alchemy first on eth, the key trimmed";
  const auto arb = rpc_urls(*chain_info("arb"), "KEY");
  ASSERT_EQ(arb.size(), 4u);
  EXPECT_EQ(arb[1], "https://arb1.arbitrum.io/rpc");
  EXPECT_EQ(arb[3], "https://arb-mainnet.g.alchemy.com/v2/KEY") << "Alchemy last elsewhere";
  // This chain has no Alchemy address, so a key changes nothing.
  EXPECT_EQ(rpc_urls(*chain_info("hyper"), "KEY"), rpc_urls(*chain_info("hyper"), ""));
  EXPECT_EQ(rpc_urls(*chain_info("avax"), "")[0], "https://api.avax.network/ext/bc/C/rpc");
}

TEST(Chains, SolanaKeyedUrl) {
  // Helius comes before Alchemy, both keys are trimmed, and a key of only spaces or a tab counts
  // as not set.
  const struct {
    std::string_view name, helius, alchemy;
    std::optional<std::string> want;
  } cases[] = {
      {"both_keys_helius_wins", " H ", "A", "https://mainnet.helius-rpc.com/?api-key=H"},
      {"alchemy_only", "", " A ", "https://solana-mainnet.g.alchemy.com/v2/A"},
      {"blank_keys", "  ", "\t", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OnchainCfg cfg;
    cfg.helius_key = c.helius;
    cfg.alchemy_key = c.alchemy;
    EXPECT_EQ(solana_rpc_url(cfg), c.want);
  }
}

TEST(Chains, EndpointNameNeverShowsAKey) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"https://eth-mainnet.g.alchemy.com/v2/SECRET", "Alchemy"},
      {"https://mainnet.helius-rpc.com/?api-key=SECRET", "Helius"},
      {"https://arb1.arbitrum.io/rpc", "arb1.arbitrum.io"},
      {"https://eth.drpc.org", "eth.drpc.org"},
      {"https://https://node.example", "node.example"},
      {"https://", ""},
      {"http://node.example/x", "http:"},
      {"https://node.example?key=SECRET", "node.example"},
  };
  for (const auto& [url, want] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(endpoint_name(url), want);
  }
}

TEST(Chains, UsdtBaseEntry) {
  EXPECT_EQ(usdt_base_entry("PEPEUSDT", 1.5), (UsdtBase{"PEPE", "PEPEUSDT", 1.5}));
  // The base is the symbol without its last four characters, so the bare suffix gives an empty
  // base and still an entry.
  EXPECT_EQ(usdt_base_entry("USDT", 2), (UsdtBase{"", "USDT", 2}));
  EXPECT_EQ(usdt_base_entry("BTCUSDC", 1), std::nullopt);
  // Shorter than the suffix itself, which must give no entry rather than a negative length.
  EXPECT_EQ(usdt_base_entry("SDT", 1), std::nullopt);
}

}  // namespace
}  // namespace kestrune::onchain
