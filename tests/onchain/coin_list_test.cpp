/*
 * Reduces coin listings to compact entries and compares the result as JSON text, so key order and
 * letter case count along with the values. A table feeds compact_coin_entry one coin at a time,
 * covering rewritten addresses, refused ones and inputs of the wrong shape. Rows of the same table
 * then go through compact_coin_list, which has to leave out the refused coin and keep the input
 * order.
 */
#include "onchain/coin_list.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "types/json_write.hpp"

namespace kestrune::onchain {
namespace {

TEST(CoinList, CompactEntries) {
  const struct {
    std::string_view name, coin;
    // Absent when the coin must give no entry, as when its one address is refused.
    std::optional<std::string_view> want;
  } cases[] = {
      {"evm_lowered_mint_kept",
       R"({"id":"pepe","symbol":"pepe","platforms":{"ethereum":"0xAbCdEf0123456789aBcDeF0123456789AbCdEf01",)"
       R"("solana":"5tzFkiKscXHK5ZXCGbXZxdw7gTjjD1mBwuoFbhUvuAi9","unknown-chain":"0x1"}})",
       R"({"id":"pepe","p":{"eth":"0xabcdef0123456789abcdef0123456789abcdef01",)"
       R"("sol":"5tzFkiKscXHK5ZXCGbXZxdw7gTjjD1mBwuoFbhUvuAi9"},"s":"PEPE"})"},
      {"only_an_empty_ethereum_text", R"({"id":"x","symbol":"x","platforms":{"ethereum":""}})", std::nullopt},
      {"no_symbol", R"({"id":7,"platforms":{"base":"0x1111111111111111111111111111111111111111"}})",
       R"({"id":7,"p":{"base":"0x1111111111111111111111111111111111111111"},"s":""})"},
      {"address_of_41", R"({"id":"x","platforms":{"ethereum":"0x111111111111111111111111111111111111111"}})", std::nullopt},
      {"address_of_43", R"({"id":"x","platforms":{"ethereum":"0x11111111111111111111111111111111111111111"}})",
       std::nullopt},
      {"no_0x", R"({"id":"x","platforms":{"ethereum":"001111111111111111111111111111111111111111"}})", std::nullopt},
      {"solana_with_a_dash", R"({"id":"x","platforms":{"solana":"5tzFkiKscXHK5ZXCGbXZxdw7gTjjD1mBwuoFbh-vuAi9"}})",
       std::nullopt},
      {"no_platforms", R"({"id":"x","symbol":"x"})", std::nullopt},
      {"not_an_object", "[1]", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto entry = compact_coin_entry(boost::json::parse(c.coin));
    // Stops before either optional is dereferenced if just one of them holds a value.
    ASSERT_EQ(entry.has_value(), c.want.has_value());
    if (entry) {
      EXPECT_EQ(types::write_json(*entry), *c.want);
    }
  }
  // The refused row goes first and the other two are swapped against the table, so id 7 at index 0
  // shows both that the refusal leaves no gap and that input order is kept.
  const boost::json::value coins[] = {boost::json::parse(cases[1].coin), boost::json::parse(cases[2].coin),
                                      boost::json::parse(cases[0].coin)};
  const auto list = compact_coin_list(coins);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].at("id"), 7) << "in input order";
}

}  // namespace
}  // namespace kestrune::onchain
