/*
 * Checks the path a coin's record takes: values are read from JSON, merged from another record or
 * filled from a CoinGecko item, then further fields are worked out from them, and last come the
 * stress score and the JSON form. Throughout, an absent optional means unknown, while a NaN that
 * is present counts as a value and prints as null. The larger tests are tables of records, run in
 * a loop under a trace that names the failing case. Each test builds its own records, so no order
 * between them matters.
 */
#include "tools/coin_metrics.hpp"
#include "tools/stress_score.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace kestrune::tools {
namespace {

constexpr double metric_nan = std::numeric_limits<double>::quiet_NaN();

// Applies the callable to an empty record and returns it, so a whole record can be written inside
// a table's initializer. Fields the callable leaves alone stay absent, and the cases below rely on
// that.
template <typename Change>
CoinMetrics with(Change change) {
  CoinMetrics record;
  change(record);
  return record;
}

// The order of the table is a contract. Index merged_field_count divides it, and the entries on
// both sides of that index are pinned by name, so a field moved across the boundary fails here, as
// does a change to the total of 39.
TEST(CoinMetrics, FieldsKeepTheirOrderAndNames) {
  ASSERT_EQ(metric_fields.size(), 39u);
  EXPECT_EQ(metric_fields.front().name, "price");
  EXPECT_EQ(metric_fields[merged_field_count - 1].name, "realized_vol_24h_pct");
  EXPECT_EQ(metric_fields[merged_field_count].name, "weekly_volume_median_usd");
  EXPECT_EQ(metric_fields.back().name, "composite_score");
  CoinMetrics record;
  for (const auto& field : metric_fields) {
    // Each entry holds a pointer to member, so one record serves the whole table. A field that
    // started with a value would fail.
    EXPECT_FALSE(record.*field.member) << field.name;
  }
}

TEST(CoinMetrics, ValueAsF64ReadsNumbersAndTextsOnly) {
  // A wanted NaN marks input that is no number. The third number is the largest unsigned 64-bit
  // integer, too big for a signed one; as a double it rounds to 2^64, and the literal beside it
  // rounds alike, so exact equality holds. A text may have blanks before its number and letters
  // after it.
  const std::pair<const char*, double> cases[] = {
      {"12", 12},      {"-3.5", -3.5}, {"18446744073709551615", 18446744073709551615.0},
      {"\"  7.25x\"", 7.25}, {"\"abc\"", metric_nan}, {"null", metric_nan}, {"true", metric_nan}, {"[1]", metric_nan}, {"{\"a\":1}", metric_nan},
  };
  for (const auto& [json, want] : cases) {
    SCOPED_TRACE(json);
    const double got = value_as_f64(boost::json::parse(json));
    // NaN is unequal even to itself, so EXPECT_EQ could not check it.
    if (std::isnan(want)) {
      EXPECT_TRUE(std::isnan(got));
    } else {
      EXPECT_EQ(got, want);
    }
  }
}

// A source field that is present replaces the target's, and an absent one leaves it: rsi_14 stays
// 50 because the source has none.
TEST(CoinMetrics, MergeTakesPresentSourceValuesOfTheMergedFieldsOnly) {
  CoinMetrics target;
  target.ticker = "ABC";
  target.price = 1;
  target.rsi_14 = 50;
  target.warnings = {"kept"};
  CoinMetrics source;
  source.ticker = "XYZ";
  source.price = metric_nan;  // a present NaN replaces too
  source.funding_rate_8h = 0.01;
  source.market_cap = 5;  // field 22: not merged
  // The flip is a text but merges like the numbers; composite_label, also a text, does not.
  source.funding_flip = "to_negative";
  source.composite_label = "Moderate";
  source.warnings = {"dropped"};
  merge_metrics(target, source);
  EXPECT_TRUE(target.price && std::isnan(*target.price));
  EXPECT_EQ(target.rsi_14, 50);
  EXPECT_EQ(target.funding_rate_8h, 0.01);
  EXPECT_FALSE(target.market_cap);
  EXPECT_EQ(target.funding_flip, "to_negative");
  EXPECT_FALSE(target.composite_label);
  EXPECT_EQ(target.ticker, "ABC");
  EXPECT_EQ(target.warnings, std::vector<std::string>{"kept"});
}

TEST(CoinMetrics, CoinGeckoFillsValuationAndOnlyAnAbsentPrice) {
  CoinMetrics record;
  record.price = metric_nan;  // present: no fallback replaces it
  record.market_cap = 9;
  apply_coingecko_item(record, boost::json::parse(
                                   R"({"current_price":3,"price_change_percentage_24h":"1.5","market_cap":null,)"
                                   R"("fully_diluted_valuation":"2e9","ath":{"usd":1},"max_supply":0})"));
  EXPECT_TRUE(std::isnan(*record.price));
  // Numbers that arrive as text are read too, here and for fdv.
  EXPECT_EQ(record.price_change_pct_24h, 1.5);
  EXPECT_EQ(record.market_cap, 9);  // null keeps the value
  EXPECT_EQ(record.fdv, 2e9);
  EXPECT_TRUE(record.ath && std::isnan(*record.ath));  // an object is no number
  // Zero is stored as it came. It is derive_metrics that passes over a zero maximum in favour of
  // the total supply.
  EXPECT_EQ(record.max_supply, 0);
  CoinMetrics untouched;
  // An array in place of an object must neither throw nor set a price.
  apply_coingecko_item(untouched, boost::json::parse("[1,2]"));
  EXPECT_FALSE(untouched.price);
}

// Comparing the JSON form catches extra fields as well as wrong ones: a ratio that cannot be
// worked out has to be absent, not null.
TEST(CoinMetrics, DerivedFields) {
  struct Case {
    const char* name;
    CoinMetrics record;
    const char* want;  // the JSON form without "warnings", "composite_score" and "composite_label"
  };
  // Funding is counted per eight hours, three times a day: 0.01 × 3 is 0.03 a day, and × 365 is
  // 10.95 a year.
  const Case cases[] = {
      {"funding costs", with([](CoinMetrics& r) { r.funding_rate_8h = 0.01; }),
       R"({"annualized_funding_cost_pct":10.95,"daily_funding_cost_pct":0.03,"funding_rate_8h":0.01})"},
      {"spike with a NaN spot volume", with([](CoinMetrics& r) {
         // The NaN adds nothing to the total volume and allows no futures to spot ratio: 5e6 / 1e6
         // is 5.
         r.spot_volume_usd = metric_nan;
         r.futures_volume_usd = 5e6;
         r.weekly_volume_median_usd = 1e6;
       }),
       R"({"futures_volume_usd":5000000.0,"spot_volume_usd":null,"volume_24h_median_ratio":5.0,)"
       R"("volume_spike_flag":true,"weekly_volume_median_usd":1000000.0})"},
      {"no spike below two", with([](CoinMetrics& r) {
         // (1 + 0.99) / 1 is 1.99, just short of a spike. The flag is then present and false,
         // since the median was known.
         r.spot_volume_usd = 1;
         r.futures_volume_usd = 0.99;
         r.weekly_volume_median_usd = 1;
       }),
       R"({"futures_spot_volume_ratio":0.99,"futures_volume_usd":0.99,"spot_volume_usd":1.0,)"
       R"("volume_24h_median_ratio":1.99,"volume_spike_flag":false,"weekly_volume_median_usd":1.0})"},
      {"zero max supply falls back to total", with([](CoinMetrics& r) {
         // 50 of 200 is 25 %; dividing by the zero maximum would give infinity.
         r.circulating_supply = 50;
         r.max_supply = 0;
         r.total_supply = 200;
       }),
       R"({"circulating_pct_of_max":25.0,"circulating_supply":50.0,"max_supply":0.0,"total_supply":200.0})"},
      {"zero total supply gives nothing", with([](CoinMetrics& r) {
         r.circulating_supply = 50;
         r.total_supply = 0;
       }),
       R"({"circulating_supply":50.0,"total_supply":0.0})"},
      {"divergence on the position ratio", with([](CoinMetrics& r) {
         // The position ratio is enough here: an account ratio below 1 beside it does not hold the
         // flag back.
         r.global_long_short_ratio = 0.75;
         r.top_trader_position_ratio = 1.3;
         r.top_trader_account_ratio = 0.9;
       }),
       R"({"divergence_flag":true,"global_long_short_ratio":0.75,"top_trader_account_ratio":0.9,)"
       R"("top_trader_position_ratio":1.3})"},
      {"divergence on the account ratio alone", with([](CoinMetrics& r) {
         r.global_long_short_ratio = 0.75;
         r.top_trader_account_ratio = 1.25;
       }),
       R"({"divergence_flag":true,"global_long_short_ratio":0.75,"top_trader_account_ratio":1.25})"},
      {"no global ratio, no divergence", with([](CoinMetrics& r) { r.top_trader_account_ratio = 1.25; }),
       R"({"top_trader_account_ratio":1.25})"},
      {"ratios of market cap", with([](CoinMetrics& r) {
         // The two ratios differ in unit: 30 / 100 is given as 30 percent, 250 / 100 as the plain
         // factor 2.5.
         r.open_interest_usd = 30;
         r.market_cap = 100;
         r.fdv = 250;
       }),
       R"({"fdv":250.0,"fdv_mcap_ratio":2.5,"market_cap":100.0,"oi_market_cap_ratio":30.0,"open_interest_usd":30.0})"},
      {"a NaN market cap divides nothing", with([](CoinMetrics& r) {
         r.open_interest_usd = 30;
         r.market_cap = metric_nan;
         r.fdv = 250;
       }),
       R"({"fdv":250.0,"market_cap":null,"open_interest_usd":30.0})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // derive_metrics writes into its argument, and the table is const.
    auto record = c.record;
    derive_metrics(record);
    boost::json::object derived;
    for (const auto& member : metrics_to_json(record)) {
      // Even an empty record gets a score and a label, as the next test shows, so they are left
      // out here to keep each case to its own fields.
      if (member.key() != "warnings" && member.key() != "composite_score" && member.key() != "composite_label") {
        derived.emplace(member.key(), member.value());
      }
    }
    // Boost.JSON objects keep insertion order, so the wanted text must list its keys in the order
    // metrics_to_json emits them. Parsing and serializing that text again gives its numbers the
    // same format as the result.
    EXPECT_EQ(boost::json::serialize(derived), boost::json::serialize(boost::json::parse(c.want)));
  }
}

TEST(CoinMetrics, NothingButWarningsScoresCalm) {
  CoinMetrics record;
  record.ticker = "ABC";
  record.warnings = {"Klines unavailable (RSI/vol)", "Spot ticker unavailable"};
  record.price = std::numeric_limits<double>::infinity();
  derive_metrics(record);
  // JSON has no infinity, so the price becomes null. The ticker is not part of this form, and the
  // score is a double, which Boost.JSON writes as 0E0.
  EXPECT_EQ(boost::json::serialize(metrics_to_json(record)),
            R"js({"composite_label":"Calm — low leverage stress","composite_score":0E0,"price":null,)js"
            R"js("warnings":["Klines unavailable (RSI/vol)","Spot ticker unavailable"]})js");
}

// The score is the points earned as a percentage of the points available, rounded. A component
// that is unknown leaves both sums, except divergence: its 15 points stay available even without a
// flag. So one other 15-point component at its cap gives 15 of 30, which is 50.
TEST(StressScore, ComponentsAndLabels) {
  struct Case {
    const char* name;
    CoinMetrics record;
    double want;
    const char* label;
  };
  const Case cases[] = {
      {"nothing known", CoinMetrics{}, 0, "Calm — low leverage stress"},
      // 15 + 4 + 0 + 0 + 3.75 of 85 points.
      {"the worked example", with([](CoinMetrics& r) {
         // 22.75 of 85 is 26.8, rounded to 27.
         r.oi_market_cap_ratio = 30;
         r.funding_rate_8h = 0.02;
         r.global_long_short_ratio = 1;
         r.basis_pct = 0.15;
       }),
       27, "Moderate"},
      {"divergence alone", with([](CoinMetrics& r) { r.divergence_flag = true; }), 100,
       "Extreme — crowded & stretched"},
      // 15 of 30: exactly 50 takes the higher label.
      {"exactly fifty", with([](CoinMetrics& r) { r.ratio_extreme = "high"; }), 50, "Elevated — watch closely"},
      // 5 of 20 points on the OI component beside 0 of 15 for divergence.
      {"a quarter of the OI component", with([](CoinMetrics& r) {
         r.oi_market_cap_ratio = 10;
         r.divergence_flag = false;
       }),
       14, "Calm — low leverage stress"},
      // 14.9 of 20 and 15 of 15 for divergence: 29.9 of 35.
      {"caps hold", with([](CoinMetrics& r) {
         r.oi_market_cap_ratio = 29.8;
         r.divergence_flag = true;
       }),
       85, "Extreme — crowded & stretched"},
      // A NaN ratio scores the caps of OI, funding and basis and nothing for FDV.
      {"NaN ratios", with([](CoinMetrics& r) {
         // 20 + 20 + 15 is 55 of 85 points, or 64.7; the FDV component is known and stays in the
         // 85.
         r.oi_market_cap_ratio = metric_nan;
         r.funding_rate_8h = metric_nan;
         r.fdv_mcap_ratio = metric_nan;
         r.basis_pct = metric_nan;
       }),
       65, "Elevated — watch closely"},
      // A discount reaches the cap at half the premium's size: −0.3 % is 15 of 15.
      {"discount basis", with([](CoinMetrics& r) { r.basis_pct = -0.3; }), 50, "Elevated — watch closely"},
      {"premium basis", with([](CoinMetrics& r) { r.basis_pct = 0.3; }), 25, "Moderate"},
      // 3 × FDV reaches 15: (3 − 1) × 0.5 × 15.
      {"fdv at its cap", with([](CoinMetrics& r) { r.fdv_mcap_ratio = 4; }), 50, "Elevated — watch closely"},
      {"a negative open interest scores no stress", with([](CoinMetrics& r) {
         // With this component floored at 0 the basis would still earn 7.5 of 50, a score of 15.
         // The negative value instead pulls down the whole sum, and the result is held at 0.
         r.oi_market_cap_ratio = -std::numeric_limits<double>::infinity();
         r.basis_pct = 0.3;
       }),
       0, "Calm — low leverage stress"},
      {"fdv below one", with([](CoinMetrics& r) { r.fdv_mcap_ratio = 0.5; }), 0, "Calm — low leverage stress"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto stress = stress_score(c.record);
    EXPECT_EQ(stress.score, c.want);
    EXPECT_EQ(stress.label, c.label);
  }
  // Each bound belongs to the higher label, so both sides of 75 and 25 are checked; 50 is covered
  // by the table.
  EXPECT_EQ(stress_label(75), "Extreme — crowded & stretched");
  EXPECT_EQ(stress_label(74), "Elevated — watch closely");
  EXPECT_EQ(stress_label(25), "Moderate");
  EXPECT_EQ(stress_label(24), "Calm — low leverage stress");
  auto raw = with([](CoinMetrics& r) {
    r.oi_market_cap_ratio = 11.5;  // 5.75 of 20
    r.funding_rate_8h = 0.1;       // 20 of 20
    r.fdv_mcap_ratio = 3;          // 15 of 15
    r.ratio_extreme = "low";       // 15 of 15
    r.divergence_flag = true;      // 15 of 15
    r.basis_pct = 0.15;            // 3.75 of 15: 74.5 of 100 in all
  });
  // 74.5 rounds up to 75, and the label follows the rounded score: 74.5 itself would still be
  // below the highest label.
  EXPECT_EQ(stress_score(raw).score, 75);
  EXPECT_EQ(stress_score(raw).label, "Extreme — crowded & stretched");
}

}  // namespace
}  // namespace kestrune::tools
