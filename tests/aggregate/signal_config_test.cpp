#include "aggregate/signal_config.hpp"

#include <algorithm>
#include <array>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

namespace kestrune::aggregate {
namespace {

struct ConfigCase {
  std::string_view name;
  std::string_view input;
  std::optional<SignalConfig> want;
  std::string_view error;
  bool text_only = false;  // a repeated key survives only in the text
};

const SignalConfig defaults{};

SignalConfig with(auto change) {
  SignalConfig config;
  change(config);
  return config;
}

const ConfigCase config_cases[] = {
    {"empty object", "{}", defaults, ""},
    {"empty array", "[]", defaults, ""},
    {"one field", R"({"imb_ratio":2})", with([](SignalConfig& c) { c.imb_ratio = 2; }), ""},
    {"array prefix", "[2.5,1e-6]", with([](SignalConfig& c) { c.imb_ratio = 2.5; c.zero_floor = 1e-6; }), ""},
    {"sixteen elements", "[3,1e-9,0.5,4,4,0.35,2,2,1,10,0.15,0.25,0.8,100,10,30]",
     with([](SignalConfig& c) { c.stack_min = 4; }), ""},
    {"seventeen elements", "[3,1e-9,0.5,3,4,0.35,2,2,1,10,0.15,0.25,0.8,100,10,30,1]", std::nullopt,
     "invalid length 17, expected fewer elements in array"},
    {"whole float for a count", R"({"stack_min":3.0})", std::nullopt,
     "invalid type: floating point `3.0`, expected u32"},
    {"stack_min past 32 bits", R"({"stack_min":4294967296})", std::nullopt,
     "invalid value: integer `4294967296`, expected u32"},
    {"negative rows accepted", R"({"absorb_reject_rows":-1})", with([](SignalConfig& c) { c.absorb_reject_rows = -1; }),
     ""},
    {"negative count", R"({"min_warmup":-1})", std::nullopt, "invalid value: integer `-1`, expected u64"},
    {"null float", R"({"imb_ratio":null})", std::nullopt, "invalid type: null, expected f64"},
    {"text float", R"({"div_mult":"2"})", std::nullopt, R"(invalid type: string "2", expected f64)"},
    {"unknown keys skipped", R"({"div_mult":2,"theme":{"x":[1,null]}})", with([](SignalConfig& c) { c.div_mult = 2; }),
     ""},
    {"not a record", "5", std::nullopt, "invalid type: integer `5`, expected struct SignalConfig"},
    {"duplicate field", R"({"imb_ratio":2,"imb_ratio":3})", std::nullopt, "duplicate field `imb_ratio`", true},
    // Counts past any bar range are read as the cap, so the arithmetic on them cannot overflow.
    {"huge window capped", R"({"stats_window":18446744073709551615,"fade_after_bars":18446744073709551615})",
     with([](SignalConfig& c) { c.stats_window = c.fade_after_bars = max_signal_bar_count; }), ""},
};

std::string outcome(const std::expected<SignalConfig, std::string>& result) {
  return result ? result->debug_text() : result.error();
}

TEST(SignalConfigRead, Table) {
  for (const auto& c : config_cases) {
    SCOPED_TRACE(c.name);
    const std::string want = c.want ? c.want->debug_text() : std::string(c.error);
    EXPECT_EQ(outcome(SignalConfig::from_json(c.input)), want);
    if (!c.text_only) {
      EXPECT_EQ(outcome(SignalConfig::from_value(boost::json::parse(c.input))), want);
    }
  }
}

TEST(SignalConfigRead, NullIsNoConfiguration) {
  const auto none = SignalConfig::read(nullptr);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  const auto empty = SignalConfig::read(boost::json::parse("{}"));
  ASSERT_TRUE(empty && empty->has_value());
  EXPECT_EQ(**empty, defaults);
  EXPECT_FALSE(SignalConfig::read(boost::json::parse("true")));
}

TEST(SignalConfigText, DebugTextAndJson) {
  EXPECT_EQ(defaults.debug_text(),
            "SignalConfig { imb_ratio: 3.0, zero_floor: 1e-9, min_cell_mult: 0.5, stack_min: 3, absorb_mult: 4.0, "
            "absorb_band: 0.35, absorb_max_progress_rows: 2, absorb_reject_rows: 2, div_mult: 1.0, "
            "swing_lookback: 10, exhaust_frac: 0.15, ua_min_frac: 0.25, naked_poc_pct: 0.8, stats_window: 100, "
            "min_warmup: 10, fade_after_bars: 30 }");
  EXPECT_EQ(defaults.to_json(),
            R"({"imb_ratio":3.0,"zero_floor":1e-9,"min_cell_mult":0.5,"stack_min":3,"absorb_mult":4.0,)"
            R"("absorb_band":0.35,"absorb_max_progress_rows":2,"absorb_reject_rows":2,"div_mult":1.0,)"
            R"("swing_lookback":10,"exhaust_frac":0.15,"ua_min_frac":0.25,"naked_poc_pct":0.8,"stats_window":100,)"
            R"("min_warmup":10,"fade_after_bars":30})");
}

TEST(SignalConfigText, EveryFieldChangesFingerprintAndText) {
  // Each field in turn, read back through the array form so the list cannot miss one.
  const std::array<std::string_view, 16> changed{"3.0000000001", "2e-9", "0.6", "4", "5", "0.4", "3", "-2",
                                                 "2", "11", "0.2", "0.3", "0.9", "99", "9", "31"};
  EXPECT_EQ(defaults.fingerprint(), SignalConfig{}.fingerprint());
  std::vector<std::uint64_t> seen{defaults.fingerprint()};
  std::vector<std::string> texts{defaults.debug_text()};
  for (std::size_t index = 0; index < changed.size(); ++index) {
    std::string array = "[";
    for (std::size_t slot = 0; slot < index; ++slot) {
      array += slot == 0 ? "" : ",";
      array += boost::json::serialize(boost::json::parse(defaults.to_json()).as_object().begin()[slot].value());
    }
    array += index == 0 ? "" : ",";
    array += changed[index];
    array += "]";
    SCOPED_TRACE(array);
    const auto config = SignalConfig::from_json(array);
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(std::ranges::find(seen, config->fingerprint()), seen.end());
    EXPECT_EQ(std::ranges::find(texts, config->debug_text()), texts.end());
    seen.push_back(config->fingerprint());
    texts.push_back(config->debug_text());
  }
}

}  // namespace
}  // namespace kestrune::aggregate
