/*
 * Pins how compact symbols such as BTCUSDT are split into base and quote and rewritten in the
 * forms of several venues. The split looks for a known quote at the end and otherwise takes the
 * whole symbol as base with USDT as quote. The venue forms match that split, with a separator,
 * suffix or renamed base where the venue needs one. The last test maps a perpetual to its spot
 * symbol and reads a leading multiplier.
 */
#include "types/symbols.hpp"

#include <gtest/gtest.h>

namespace kestrune::types {
namespace {

TEST(SplitBaseQuote, Table) {
  struct Case {
    std::string_view symbol;
    BaseQuote want;
  };
  // ETHBUSD ends in both BUSD and USD, so the longer quote has to win; taking USD first would
  // leave ETHB as the base.
  const Case cases[] = {
      {"BTCUSDT", {"BTC", "USDT"}}, {"ETHUSDC", {"ETH", "USDC"}}, {"ETHBUSD", {"ETH", "BUSD"}},
      {"BTCUSD", {"BTC", "USD"}},   {"XYZ", {"XYZ", "USDT"}},
      {"USDT", {"USDT", "USDT"}},  // the suffix alone leaves no base
      {"USD", {"USD", "USDT"}},     {"", {"", "USDT"}},
      {"BUSD", {"B", "USD"}},       // BUSD would leave nothing; USD leaves B
      {"btcusdt", {"btcusdt", "USDT"}},  // case-sensitive
      {"AUSDT", {"A", "USDT"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.symbol);
    EXPECT_EQ(split_base_quote(c.symbol), c.want);
  }
}

TEST(VenueSymbols, Table) {
  struct Case {
    std::string_view name;
    // The calls run while the table is being built, before the first comparison, and the string
    // owns each result.
    std::string got;
    std::string_view want;
  };
  const Case cases[] = {
      {"join dash", join_base_quote("BTCUSDT", '-'), "BTC-USDT"},
      {"join without quote", join_base_quote("PEPE", '_'), "PEPE_USDT"},
      {"okx spot", okx_inst_id("BTCUSDT", true), "BTC-USDT"},
      {"okx swap", okx_inst_id("BTCUSDT", false), "BTC-USDT-SWAP"},
      {"okx usdc swap", okx_inst_id("ETHUSDC", false), "ETH-USDC-SWAP"},
      {"gate general", gate_native_symbol("BTCUSDT"), "BTC_USDT"},
      {"gate usdc", gate_native_symbol("ETHUSDC"), "ETH_USDC"},
      {"gate index", gate_native_symbol("US100USDT"), "NAS100_USDT"},
      {"gate index lower case is general", gate_native_symbol("us100usdt"), "us100usdt_USDT"},
      {"gate index other quote is general", gate_native_symbol("US100USDC"), "US100_USDC"},
      {"mexc silver", mexc_native_symbol("XAGUSDT"), "SILVER_USDT"},
      {"mexc index", mexc_native_symbol("US100USDT"), "NAS100_USDT"},
      {"mexc gold is general", mexc_native_symbol("XAUUSDT"), "XAU_USDT"},
      {"gate has no silver rename", gate_native_symbol("XAGUSDT"), "XAG_USDT"},
      {"kucoin btc", kucoin_futures_symbol("BTCUSDT"), "XBTUSDTM"},
      {"kucoin eth", kucoin_futures_symbol("ETHUSDT"), "ETHUSDTM"},
      {"kucoin btc usdc", kucoin_futures_symbol("BTCUSDC"), "XBTUSDCM"},
      {"kucoin only the whole base is renamed", kucoin_futures_symbol("WBTCUSDT"), "WBTCUSDTM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(SpotSymbolForPerp, Table) {
  struct Case {
    std::string_view perp;
    std::string_view base;
    double multiplier;
  };
  // 1000000MOGUSDT also begins with 1000, so the longest prefix has to win; the short one would
  // leave 000MOG with a multiplier of 1000.
  const Case cases[] = {
      {"1000PEPEUSDT", "PEPE", 1000},
      {"1000000MOGUSDT", "MOG", 1000000},
      {"1MBABYDOGEUSDT", "BABYDOGE", 1000000},
      {"BTCUSDT", "BTC", 1},
      {"BTCUSDC", "BTCUSDC", 1},  // only USDT is dropped
      {"1000USDT", "", 1000},
      {"USDT", "", 1},
      {"1mFOOUSDT", "1mFOO", 1},  // prefixes are case-sensitive
      {"100PEPEUSDT", "100PEPE", 1},
      {"1000000", "", 1000000},  // no USDT ending, prefix still read
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.perp);
    const auto pair = spot_symbol_for_perp(c.perp);
    EXPECT_EQ(pair.perp, c.perp);
    EXPECT_EQ(pair.base, c.base);
    // The spot symbol gets USDT whatever the perpetual ended in: BTCUSDC keeps its whole text as
    // base and becomes BTCUSDCUSDT.
    EXPECT_EQ(pair.spot, std::string(c.base) + "USDT");
    EXPECT_EQ(pair.multiplier, c.multiplier);
  }
}

}  // namespace
}  // namespace kestrune::types
