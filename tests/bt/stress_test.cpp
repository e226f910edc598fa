// The derived ratios of a market record, its stress score and the spacing of funding settlements.
#include <gtest/gtest.h>

#include <cmath>

#include "bt/metrics/stress.hpp"

namespace kestrune::bt {
namespace {

// The six score inputs as the derived ratios leave them.
const Data elevated{.funding_rate_8h = 0.02,
                    .basis_pct = 0.12,
                    .ratio_extreme = "high",
                    .oi_market_cap_ratio = 30,
                    .divergence_flag = true,
                    .fdv_mcap_ratio = 2.2};
// ratio_extreme is left out on purpose: a known long/short ratio away from an extreme is a used
// indicator worth 0 points, so this record still counts six.
const Data calm{.funding_rate_8h = 0.01,
                .basis_pct = -0.03,
                .global_long_short_ratio = 1.3,
                .oi_market_cap_ratio = 5,
                .divergence_flag = false,
                .fdv_mcap_ratio = 1.0};

// Takes the record by value, so a case can change its copy without touching the shared constants.
Data with(Data data, auto change) {
  change(data);
  return data;
}

std::vector<double> points_of(const StressScore& score) {
  std::vector<double> out;
  for (const auto& component : score.components) {
    out.push_back(component.points);
  }
  return out;
}

TEST(StressScore, ScoresSixIndicators) {
  struct Case {
    std::string_view name;
    Data given;
    // In component order: open interest to market cap, funding, FDV to market cap, long/short
    // extreme, divergence, basis. In a row with a score they add up to it before rounding.
    std::vector<double> points;
    // Empty as soon as one indicator is unknown: without basis the other five still get their
    // points, but there is neither score nor label.
    std::optional<std::int64_t> score;
    std::optional<std::string> label;
    std::size_t used;
  };
  // Traced for the elevated record: open interest at 30 gives 15, half a point per unit; funding
  // 0.02 gives 4, 200 per unit; FDV at 2.2 gives 9, 7.5 for each unit above 1; the extreme and the
  // divergence give 15 each; basis 0.12 gives 3, 25 per unit. The sum is 61. A discount weighs
  // twice a premium: -0.15 gives 7.5 where 0.15 gives 3.75. Funding of -1 reaches the cap of 20,
  // so its size counts and not its sign.
  const std::vector<Case> cases{
      {"elevated", elevated, {15, 4, 9, 15, 15, 3}, 61, "Elevated — watch closely", 6},
      {"calm", calm, {2.5, 2, 0, 0, 0, 1.5}, 6, "Calm — low leverage stress", 6},
      {"without basis", with(calm, [](Data& d) { d.basis_pct.reset(); }), {2.5, 2, 0, 0, 0, 0}, {}, {}, 5},
      {"nothing known", Data{}, {0, 0, 0, 0, 0, 0}, {}, {}, 0},
      {"caps", with(elevated, [](Data& d) {
         d.oi_market_cap_ratio = 100;
         d.funding_rate_8h = -1;
         d.fdv_mcap_ratio = 50;
         d.basis_pct = 5;
       }),
       {20, 20, 15, 15, 15, 15}, 100, "Extreme — crowded & stretched", 6},
      {"a discount", with(elevated, [](Data& d) { d.basis_pct = -0.15; }), {15, 4, 9, 15, 15, 7.5}, 66,
       "Elevated — watch closely", 6},
      {"a premium", with(elevated, [](Data& d) { d.basis_pct = 0.15; }), {15, 4, 9, 15, 15, 3.75}, 62,
       "Elevated — watch closely", 6},
      {"FDV below market cap scores none", with(elevated, [](Data& d) { d.fdv_mcap_ratio = 0.5; }),
       {15, 4, 0, 15, 15, 3}, 52, "Elevated — watch closely", 6},
      {"half a point rounds up", with(calm, [](Data& d) {
         d.oi_market_cap_ratio = 3;
         d.funding_rate_8h = 0;
         d.basis_pct = 0;
       }),
       {1.5, 0, 0, 0, 0, 0}, 2, "Calm — low leverage stress", 6},
      {"moderate", with(calm, [](Data& d) { d.ratio_extreme = "low"; d.funding_rate_8h = 0.04; }),
       {2.5, 8, 0, 15, 0, 1.5}, 27, "Moderate", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // stress_score also writes into the record it is given, so it gets a copy.
    auto data = c.given;
    // Markers that show which fields the call leaves alone. A full score replaces score and label
    // and keeps the 99; an incomplete one puts the number of used indicators in composite_partial
    // and keeps the earlier score and label.
    data.composite_partial = 99;
    data.composite_score = 1;
    data.composite_label = "earlier";
    const auto got = stress_score(data);
    // All six components are present even when none is used; the indexing below relies on it.
    ASSERT_EQ(got.components.size(), 6U);
    const auto points = points_of(got);
    for (std::size_t i = 0; i < 6; ++i) {
      EXPECT_DOUBLE_EQ(points[i], c.points[i]) << i;
    }
    EXPECT_EQ(got.score, c.score);
    EXPECT_EQ(got.label, c.label);
    EXPECT_EQ(got.used, c.used);
    EXPECT_EQ(got.total, 6U);
    if (c.score) {
      EXPECT_EQ(data.composite_score, c.score);
      EXPECT_EQ(data.composite_label, c.label);
      EXPECT_EQ(data.composite_partial, 99);
    } else {
      EXPECT_EQ(data.composite_partial, static_cast<std::int64_t>(c.used));
      EXPECT_EQ(data.composite_score, 1);
      EXPECT_EQ(data.composite_label, "earlier");
    }
  }
}

TEST(StressScore, SaysWhyAComponentIsNotUsed) {
  // The record needs a name because stress_score takes it to write into.
  auto none = Data{};
  const auto empty = stress_score(none);
  // In the same component order as the points above.
  const std::vector<std::string_view> reasons{"needs open interest and market cap",
                                              "funding unavailable",
                                              "needs FDV and market cap",
                                              "no long/short data",
                                              "needs global and top-trader long/short ratios",
                                              "basis unavailable"};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_FALSE(empty.components[i].used);
    EXPECT_EQ(empty.components[i].why, reasons[i]);
  }
  auto data = calm;
  const auto score = stress_score(data);
  // A used component can carry a reason too: this one counts among the six and explains its 0
  // points.
  EXPECT_EQ(score.components[3].why, "L/S available, not at an extreme");
  // A divergence flag of false is a known value, unlike a missing one, so the component is used.
  EXPECT_TRUE(score.components[4].used);
  const auto written = score.to_json();
  EXPECT_TRUE(written.starts_with(R"({"score":6,"label":"Calm — low leverage stress","used":6,"total":6,)"
                                  R"("components":[{"name":"OI / Market cap","used":true,"max":20.0,"points":2.5,)"
                                  R"("why":""},)"))
      << written;
  EXPECT_TRUE(written.ends_with(R"({"name":"Basis","used":true,"max":15.0,"points":1.5,"why":""}]})")) << written;
  const auto none_written = empty.to_json();
  EXPECT_TRUE(none_written.starts_with(R"({"score":null,"label":null,"used":0,"total":6,)")) << none_written;
}

TEST(DerivedRatios, FillWhatTheirInputsAllow) {
  struct Case {
    std::string_view name;
    Data given;
    // Repeats the inputs as well, so a row also fails if an input is altered.
    Data want;
  };
  // A ratio whose divisor is missing, 0 or NaN is left as it was: the 7 and 8 of the first row
  // survive. Open interest to market cap is a percentage, 5 of 50 giving 10, while FDV to market
  // cap is a plain ratio, 100 to 50 giving 2. The spike threshold is inclusive: 40 million against
  // a median of 20 million is exactly 2 and sets the flag, against 21 million it is about 1.9 and
  // does not. Funding of 0.01 per 8 hours makes 0.03 a day and, over 365 days, 10.95 a year.
  const std::vector<Case> cases{
      {"market cap 0 leaves its ratios", Data{.open_interest_usd = 5, .market_cap = 0, .fdv = 3,
                                              .oi_market_cap_ratio = 7, .fdv_mcap_ratio = 8},
       Data{.open_interest_usd = 5, .market_cap = 0, .fdv = 3, .oi_market_cap_ratio = 7, .fdv_mcap_ratio = 8}},
      {"market cap NaN leaves them too", Data{.open_interest_usd = 5, .market_cap = std::nan("")},
       Data{.open_interest_usd = 5, .market_cap = std::nan("")}},
      {"ratios of market cap", Data{.open_interest_usd = 5, .market_cap = 50, .fdv = 100},
       Data{.open_interest_usd = 5, .market_cap = 50, .fdv = 100, .oi_market_cap_ratio = 10, .fdv_mcap_ratio = 2}},
      {"a spike at twice the median", Data{.spot_volume_usd = 10e6, .futures_volume_usd = 30e6,
                                           .weekly_volume_median_usd = 20e6},
       Data{.spot_volume_usd = 10e6, .futures_volume_usd = 30e6, .weekly_volume_median_usd = 20e6,
            .futures_spot_volume_ratio = 3, .volume_24h_median_ratio = 2, .volume_spike_flag = true}},
      {"no spike below it", Data{.spot_volume_usd = 10e6, .futures_volume_usd = 30e6,
                                 .weekly_volume_median_usd = 21e6},
       Data{.spot_volume_usd = 10e6, .futures_volume_usd = 30e6, .weekly_volume_median_usd = 21e6,
            .futures_spot_volume_ratio = 3, .volume_24h_median_ratio = 40.0 / 21, .volume_spike_flag = false}},
      {"one volume counts alone", Data{.futures_volume_usd = 30e6, .weekly_volume_median_usd = 10e6},
       Data{.futures_volume_usd = 30e6, .weekly_volume_median_usd = 10e6, .volume_24h_median_ratio = 3,
            .volume_spike_flag = true}},
      {"no volume, no ratio", Data{.weekly_volume_median_usd = 10e6}, Data{.weekly_volume_median_usd = 10e6}},
      {"funding costs", Data{.funding_rate_8h = 0.01},
       Data{.funding_rate_8h = 0.01, .daily_funding_cost_pct = 0.03, .annualized_funding_cost_pct = 10.95}},
      {"divergence from the position ratio", Data{.global_long_short_ratio = 0.7, .top_trader_account_ratio = 1.0,
                                                  .top_trader_position_ratio = 1.3},
       Data{.global_long_short_ratio = 0.7, .top_trader_account_ratio = 1.0, .top_trader_position_ratio = 1.3,
            .divergence_flag = true}},
      {"else the account ratio", Data{.global_long_short_ratio = 0.7, .top_trader_account_ratio = 1.2},
       Data{.global_long_short_ratio = 0.7, .top_trader_account_ratio = 1.2, .divergence_flag = false}},
      {"max supply 0 uses total supply", Data{.circulating_supply = 250, .total_supply = 1000, .max_supply = 0},
       Data{.circulating_supply = 250, .total_supply = 1000, .max_supply = 0, .circulating_pct_of_max = 25}},
      {"max supply first", Data{.circulating_supply = 250, .total_supply = 1000, .max_supply = 500},
       Data{.circulating_supply = 250, .total_supply = 1000, .max_supply = 500, .circulating_pct_of_max = 50}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = c.given;
    fill_derived_ratios(got);
    // Compared as written, so that NaN equals NaN and a last bit of rounding is the writer's.
    EXPECT_EQ(got.serialize(), c.want.serialize());
  }
}

TEST(FundingIntervals, MeasureTheSpacing) {
  struct Case {
    // Settlement times in milliseconds; 3,600,000 is an hour.
    std::vector<std::int64_t> times;
    std::optional<FundingIntervals> want;
  };
  // The first number is an interval in whole hours; the list holds, for each time, how many
  // intervals of its spacing fit into 8 hours. Gaps of 4 hours and 1 hour give 2 and 8, and the
  // first time, having no gap before it, takes the one after it: {2, 2, 8}. Ten minutes would
  // round to 0 hours and counts as 1, which also keeps the division defined. Fewer than two times
  // have no gap to measure.
  const std::vector<Case> cases{
      {{}, std::nullopt},
      {{0}, std::nullopt},
      {{0, 28'800'000, 57'600'000}, FundingIntervals{8, {1, 1, 1}}},
      {{0, 14'400'000, 18'000'000}, FundingIntervals{1, {2, 2, 8}}},
      {{0, 600'000}, FundingIntervals{1, {8, 8}}},
      {{0, 5'400'000}, FundingIntervals{2, {4, 4}}},  // 1.5 hours rounds up
  };
  for (const auto& c : cases) {
    EXPECT_EQ(funding_intervals(c.times), c.want) << c.times.size();
  }
}

}  // namespace
}  // namespace kestrune::bt
