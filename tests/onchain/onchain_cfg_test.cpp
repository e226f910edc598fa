/*
 * Pins how the on-chain settings are read, written and applied. Reading is tested from a parsed
 * value and from raw text, as the two report some errors differently, and writing is tested by
 * reading the result back through both. The last two tests cover the decisions made from the
 * settings: whether a chain is watched, and whether a transfer is large enough to show. Expected
 * settings are built as changes to the defaults, so a changed default shows up in the exact text
 * and in the threshold rows.
 */
#include "onchain/onchain_cfg.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

namespace kestrune::onchain {
namespace {

struct CfgCase {
  std::string_view name;
  std::string_view json;
  std::string_view error;  // empty: reads
  // Compared only when error is empty; failing rows leave it at the defaults.
  OnchainCfg want;
};

// Applies a change to default settings and returns them, so a row states just what differs and the
// comparison still covers the remaining fields.
OnchainCfg with(auto change) {
  OnchainCfg cfg;
  change(cfg);
  return cfg;
}

// Arrays are read by position and may stop early: [false,false] fills eth and bsc and leaves the
// rest at their defaults. There are thirteen fields, so a fourteenth element is refused. Unknown
// keys are ignored, but null or a wrong type for a known field is an error, not a default.
const CfgCase cfg_cases[] = {
    {"empty_object", "{}", "", {}},
    {"empty_array", "[]", "", {}},
    {"eth_and_bsc_off", "[false,false]", "", with([](OnchainCfg& c) { c.eth = c.bsc = false; })},
    // An integer takes the float field's value; the rest keeps its defaults.
    {"min_usd_integer", R"({"min_usd":250000})", "", with([](OnchainCfg& c) { c.min_usd = 250000.0; })},
    {"min_usd_text", R"({"min_usd":"250000"})", R"(invalid type: string "250000", expected f64)", {}},
    {"min_usd_null", R"({"min_usd":null})", "invalid type: null, expected f64", {}},
    {"arb_off", R"({"chains":{"arb":false}})", "", with([](OnchainCfg& c) { c.chains = {{"arb", false}}; })},
    {"chain_switch_number", R"({"chains":{"arb":0}})", "invalid type: integer `0`, expected a boolean", {}},
    {"labels_empty", R"({"labels":{}})", "", {}},
    {"label_number", R"({"labels":{"0xab":5}})", "invalid type: integer `5`, expected a string", {}},
    // A get reply sent back unchanged reads as the same settings.
    {"reply_keys_ignored", R"({"status":{"eth":{"ok":true}},"builtin_labels":{"eth":3},"eth":false})", "",
     with([](OnchainCfg& c) { c.eth = false; })},
    {"fourteen_elements", "[true,true,{},\"\",\"\",1,1,1,1,1,1,false,{},1]",
     "invalid length 14, expected fewer elements in array", {}},
    {"number", "7", "invalid type: integer `7`, expected struct OnchainCfg", {}},
};

TEST(OnchainCfgRead, FromValue) {
  for (const auto& c : cfg_cases) {
    SCOPED_TRACE(c.name);
    const auto read = OnchainCfg::from_value(boost::json::parse(c.json));
    if (c.error.empty()) {
      ASSERT_TRUE(read.has_value()) << read.error();
      EXPECT_EQ(*read, c.want);
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), c.error);
    }
  }
}

// The text reader sees what a parsed value cannot: a repeated key, a long array's extra element, trailing text.
TEST(OnchainCfgRead, TextForms) {
  // The columns count from 1. The repeated eth key ends at column 17 of its text. In the long
  // array the thirteen valid elements end at column 40, the extra 1 is at 42, and the closing
  // bracket is at 43, where the error is reported.
  const struct {
    std::string_view name, text, error;
  } cases[] = {
      {"repeated_eth", R"({"eth":true,"eth":false})", "duplicate field `eth` at line 1 column 17"},
      {"repeated_unknown_key_is_fine", R"({"x":1,"x":2})", ""},
      {"fourteen_elements", "[true,true,{},\"\",\"\",1,1,1,1,1,1,false,{},1]", "trailing characters at line 1 column 43"},
      {"trailing_text", "{} x", "trailing characters at line 1 column 4"},
      {"whitespace_after", "{}\n\t ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = OnchainCfg::read_json(c.text);
    EXPECT_EQ(read ? "" : read.error(), c.error);
  }
}

TEST(OnchainCfgWrite, DefaultsTextReadsBackEqual) {
  // The whole text is compared, so this fixes the field order, the default values and the decimal
  // point on whole floats such as 100000.0.
  const auto text = OnchainCfg{}.to_json();
  EXPECT_EQ(text,
            R"({"eth":true,"bsc":true,"chains":{},"helius_key":"","alchemy_key":"","min_usd":100000.0,)"
            R"("min_pct_mcap":0.25,"min_pct_vol":2.0,"big_usd":5000000.0,"small_usd":25000.0,"small_pct_mcap":0.5,)"
            R"("show_internal":false,"labels":{}})");
  EXPECT_EQ(OnchainCfg::read_json(text), OnchainCfg{});
  // These values are the ones a writer could damage: quotes inside a label need escaping, and 0.1
  // has no exact binary form, so enough digits must be written to get the same double back.
  const auto full = with([](OnchainCfg& c) {
    c.chains = {{"sol", false}};
    c.labels = {{"0xab", "Mine \"quoted\""}};
    c.alchemy_key = "k";
    c.min_usd = 0.1;
  });
  EXPECT_EQ(OnchainCfg::read_json(full.to_json()), full);
  EXPECT_EQ(OnchainCfg::from_value(full.to_value()), full);
}

// A chain is on unless something turns it off. For eth and bsc both the own switch and the map
// entry can do that, and neither overrides the other's off; for the rest the map alone counts, and
// a chain missing from it is on.
TEST(OnchainCfg, ChainEnabled) {
  const struct {
    std::string_view name;
    OnchainCfg cfg;
    std::string_view chain;
    bool want;
  } cases[] = {
      {"eth_switch_wins_over_map", with([](OnchainCfg& c) { c.eth = false; c.chains = {{"eth", true}}; }), "eth", false},
      {"bsc_switch_wins_over_map", with([](OnchainCfg& c) { c.bsc = false; c.chains = {{"bsc", true}}; }), "bsc", false},
      {"map_turns_eth_off", with([](OnchainCfg& c) { c.chains = {{"eth", false}}; }), "eth", false},
      {"absent_sol_is_on", with([](OnchainCfg& c) { c.chains = {{"arb", false}}; }), "sol", true},
      {"absent_polygon_is_on", {}, "polygon", true},
      {"eth_switch_leaves_others", with([](OnchainCfg& c) { c.eth = false; }), "bsc", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(chain_enabled(c.cfg, c.chain), c.want);
  }
}

TEST(OnchainCfg, Passes) {
  const auto nan = std::numeric_limits<double>::quiet_NaN();
  // Zero turns the size rule off. Taken as an ordinary threshold it would let every amount
  // through, since 1e12 is above 0.
  const auto no_big = with([](OnchainCfg& c) { c.big_usd = 0; });
  const auto internal_shown = with([](OnchainCfg& c) { c.show_internal = true; });
  const struct {
    std::string_view name;
    OnchainCfg cfg;
    double usd;
    // Shares are in percent, and an absent one is unknown: it can't satisfy a share rule, so 4.9e6
    // USD without shares fails although it is far above min_usd.
    std::optional<double> mcap, vol;
    std::string_view kind;
    bool want;
  } cases[] = {
      {"internal_hidden_even_when_big", {}, 1e9, 50.0, 50.0, "internal", false},
      {"internal_shown", internal_shown, 5e6, std::nullopt, std::nullopt, "internal", true},
      {"exactly_big_usd", {}, 5e6, std::nullopt, std::nullopt, "wallet", true},
      {"big_off_never_passes_by_size", no_big, 1e12, std::nullopt, std::nullopt, "wallet", false},
      {"small_cap_rule", {}, 25000, 0.5, std::nullopt, "deposit", true},
      {"small_cap_below_share", {}, 25000, 0.49, std::nullopt, "deposit", false},
      {"min_by_mcap", {}, 100000, 0.25, std::nullopt, "wallet", true},
      {"min_by_volume", {}, 100000, std::nullopt, 2.0, "wallet", true},
      {"min_without_shares", {}, 4.9e6, std::nullopt, std::nullopt, "wallet", false},
      {"below_min_usd", {}, 99999, 0.4, 9.0, "wallet", false},
      {"nan_usd", {}, nan, 50.0, 50.0, "wallet", false},
      {"nan_share", {}, 200000, nan, nan, "wallet", false},
  };
  // Hidden internal moves are refused before size counts, even at 1e9. Otherwise one rule is
  // enough: big_usd alone, the small floor with its market cap share, or min_usd with either
  // share. Limits are inclusive, so 25000 at 0.5 % passes and 0.49 % does not. At 99999 the main
  // rule is out of reach, and 0.4 % is too little for the small one. Comparisons with NaN are
  // false, so a NaN amount or share must never pass.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.cfg.passes(c.usd, c.mcap, c.vol, c.kind), c.want);
  }
}

}  // namespace
}  // namespace kestrune::onchain
