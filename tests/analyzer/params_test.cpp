/*
 * Checks the way of a run's settings from JSON to use: reading them into Params, validating them,
 * and summing them up for display. Reading looks only at kinds and fills gaps with defaults; the
 * ranges are left to validate(), which returns a copy with `days` snapped to quarters or the first
 * error. The tables compare error texts word for word, so a change of wording, or of the order of
 * the checks, shows up here.
 */
#include "analyzer/params.hpp"

#include <limits>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "types/json_write.hpp"

namespace kestrune::analyzer {
namespace {

// Expected values are written as differences from the defaults, so a changed default carries over
// to the cases that do not name the field.
Params with(auto change) {
  Params params;
  change(params);
  return params;
}

struct ReadCase {
  std::string_view name;
  std::string_view json;
  std::string_view error;  // empty: reads
  Params want;
};

// A whole number is accepted for a float field, but a float is refused for an integer field even
// when it is whole, like 15.0. Null is accepted for sig_cfg, where it means none, and refused for
// days. An empty sig_cfg object is not the same as none: it gives a SignalConfig with its
// defaults.
const ReadCase read_cases[] = {
    {"empty_object", "{}", "", {}},
    {"empty_array", "[]", "", {}},
    {"sig_cfg_null", R"({"sig_cfg":null})", "", {}},
    // The array form fills fields in declared order and leaves the rest at their defaults.
    {"three_elements", "[1,10,30]", "", with([](Params& p) { p.days = 1, p.min_pct = 10, p.max_minutes = 30; })},
    {"integer_days_as_float", R"({"days":1})", "", with([](Params& p) { p.days = 1.0; })},
    {"unknown_key_skipped", R"({"speed":"fast","baseline":false})", "", with([](Params& p) { p.baseline = false; })},
    {"empty_sig_cfg", R"({"sig_cfg":{}})", "", with([](Params& p) { p.sig_cfg = aggregate::SignalConfig{}; })},
    {"sig_cfg_field", R"({"sig_cfg":{"stack_min":5}})", "",
     with([](Params& p) { p.sig_cfg = aggregate::SignalConfig{.stack_min = 5}; })},
    {"null_argument", "null", "invalid type: null, expected struct Params", {}},
    {"text_argument", R"("2")", R"(invalid type: string "2", expected struct Params)", {}},
    {"ten_elements", "[2,5,15,true,true,null,120,3000,0,1]", "invalid length 10, expected fewer elements in array", {}},
    {"max_minutes_float", R"({"max_minutes":15.0})", "invalid type: floating point `15.0`, expected i64", {}},
    {"max_minutes_beyond_i64", R"({"max_minutes":9223372036854775808})",
     "invalid value: integer `9223372036854775808`, expected i64", {}},
    {"trade_budget_negative", R"({"trade_budget":-1})", "invalid value: integer `-1`, expected u64", {}},
    {"pages_float", R"({"max_trade_pages":5.5})", "invalid type: floating point `5.5`, expected u64", {}},
    {"days_null", R"({"days":null})", "invalid type: null, expected f64", {}},
    {"footprint_number", R"({"footprint":1})", "invalid type: integer `1`, expected a boolean", {}},
    {"sig_cfg_number", R"({"sig_cfg":3})", "invalid type: integer `3`, expected struct SignalConfig", {}},
};

TEST(ParamsRead, FromValue) {
  for (const auto& c : read_cases) {
    SCOPED_TRACE(c.name);
    const auto read = Params::from_value(boost::json::parse(c.json));
    if (c.error.empty()) {
      ASSERT_TRUE(read.has_value()) << read.error();
      EXPECT_EQ(*read, c.want);
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), c.error);
    }
  }
}

// The start command's argument: absent gives the defaults, null is refused like any other non-record.
TEST(ParamsRead, StartArgument) {
  // A null pointer means that no argument was given. The JSON null below is an argument, and a
  // wrong one.
  EXPECT_EQ(read_start_settings(nullptr), Params{});
  const boost::json::value null_argument;
  // The reader's own error is kept and gets "bad settings: " in front.
  EXPECT_EQ(read_start_settings(&null_argument),
            std::unexpected(std::string("bad settings: invalid type: null, expected struct Params")));
  const boost::json::value days = boost::json::parse(R"({"days":1})");
  EXPECT_EQ(read_start_settings(&days), with([](Params& p) { p.days = 1; }));
}

// A parsed value keeps the last of a repeated key; only the text shows the repeat.
TEST(ParamsRead, TextRefusesARepeatedKey) {
  const auto read = Params::from_json(R"({"days":1,"days":2})");
  ASSERT_FALSE(read.has_value());
  // Column 16 is the closing quote of the second key: the first pair and its comma take up columns
  // 1 to 10, the repeated key 11 to 16.
  EXPECT_EQ(read.error(), "duplicate field `days` at line 1 column 16");
  EXPECT_EQ(Params::from_json(R"({"days":1,"min_pct":7})"), with([](Params& p) { p.days = 1, p.min_pct = 7; }));
}

struct ValidateCase {
  std::string_view name;
  Params params;
  std::string_view error;    // empty: valid
  // Needed in each valid case, because it replaces `days` in the expected record; a case with an
  // error does not read it.
  double snapped_days = 0;
};

// Unequal even to itself, so a Params holding it could not be compared with ==. Here it appears
// only in cases that are refused, where just the error is compared.
constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Days are snapped to the nearest quarter: 0.3 / 0.25 = 1.2 goes to 1 and gives 0.25, 2.9 / 0.25 =
// 11.6 goes to 12 and gives 3, and the halfway 1.5 of 0.375 goes up to 0.5. The range is checked
// before that, since 0.24 would otherwise snap to 0.25 and pass. Not-a-number must be refused
// although it is neither below nor above a limit.
const ValidateCase validate_cases[] = {
    {"defaults", {}, "", 2},
    {"days_below", with([](Params& p) { p.days = 0.24; }), "days must be between 0.25 and 3"},
    {"days_top", with([](Params& p) { p.days = 3; }), "", 3},
    {"days_snap_down", with([](Params& p) { p.days = 0.3; }), "", 0.25},
    {"days_half_quarter_up", with([](Params& p) { p.days = 0.375; }), "", 0.5},
    {"days_snap_up", with([](Params& p) { p.days = 2.9; }), "", 3},
    {"days_huge", with([](Params& p) { p.days = 1e308; }), "days must be between 0.25 and 3"},
    {"days_nan", with([](Params& p) { p.days = not_a_number; }), "days must be between 0.25 and 3"},
    // Only the first failing check speaks.
    {"days_and_min_pct", with([](Params& p) { p.days = 5, p.min_pct = 0; }), "days must be between 0.25 and 3"},
    {"min_pct_nan", with([](Params& p) { p.min_pct = not_a_number; }), "min_pct must be between 1 and 50"},
    {"min_pct_above", with([](Params& p) { p.min_pct = 50.5; }), "min_pct must be between 1 and 50"},
    {"max_minutes_zero", with([](Params& p) { p.max_minutes = 0; }), "max_minutes must be between 1 and 120"},
    {"max_minutes_negative", with([](Params& p) { p.max_minutes = -5; }), "max_minutes must be between 1 and 120"},
    {"max_minutes_above", with([](Params& p) { p.max_minutes = 121; }), "max_minutes must be between 1 and 120"},
    {"pages_and_volume", with([](Params& p) { p.max_trade_pages = 4, p.min_volume = -1; }),
     "max_trade_pages must be between 5 and 400"},
    {"pages_above", with([](Params& p) { p.max_trade_pages = 401; }), "max_trade_pages must be between 5 and 400"},
    {"budget_unlimited", with([](Params& p) { p.trade_budget = 0; }), "", 2},
    {"budget_top", with([](Params& p) { p.trade_budget = 100000; }), "", 2},
    {"budget_above", with([](Params& p) { p.trade_budget = 100001; }), "trade_budget must be at most 100000"},
    // The budget is checked before the volume although it comes later in the record.
    {"budget_and_volume", with([](Params& p) { p.trade_budget = 200000, p.min_volume = -1; }),
     "trade_budget must be at most 100000"},
    {"volume_negative_zero", with([](Params& p) { p.min_volume = -0.0; }), "", 2},
    {"volume_negative", with([](Params& p) { p.min_volume = -1; }), "min_volume must be 0 or more"},
    {"volume_infinite", with([](Params& p) { p.min_volume = infinity; }), "min_volume must be 0 or more"},
    {"volume_nan", with([](Params& p) { p.min_volume = not_a_number; }), "min_volume must be 0 or more"},
};

TEST(ParamsValidate, ChecksInOrderAndSnapsDays) {
  for (const auto& c : validate_cases) {
    SCOPED_TRACE(c.name);
    const auto valid = c.params.validate();
    if (c.error.empty()) {
      ASSERT_TRUE(valid.has_value()) << valid.error();
      // Starts from the input, so the comparison also proves that validate() changes no field but
      // `days`.
      Params want = c.params;
      want.days = c.snapped_days;
      EXPECT_EQ(*valid, want);
    } else {
      ASSERT_FALSE(valid.has_value());
      EXPECT_EQ(valid.error(), c.error);
    }
  }
}

TEST(ParamsSummary, WritesFloatsAsFloatsAndOnlyWhetherThresholdsAreGiven) {
  // Whole floats keep their ".0" while integers have none, so 2.0 and 15 tell the two kinds apart.
  EXPECT_EQ(types::write_json(Params{}.summary_json()),
            R"({"baseline":true,"custom_footprint_settings":false,"days":2.0,"footprint":true,"max_minutes":15,)"
            R"("max_trade_pages":120,"min_pct":5.0,"min_volume":0.0,"trade_budget":3000})");
  // Thresholds count as custom as soon as a sig_cfg is present, even one equal to the defaults.
  const auto custom = with([](Params& p) { p.sig_cfg = aggregate::SignalConfig{}, p.min_pct = not_a_number; });
  EXPECT_EQ(custom.summary_json().at("custom_footprint_settings"), true);
  // JSON cannot write not-a-number, so the summary holds null in its place.
  EXPECT_TRUE(custom.summary_json().at("min_pct").is_null());
}

}  // namespace
}  // namespace kestrune::analyzer
