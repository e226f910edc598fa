// The stress score and the notes from metric values: each component's full-scale point, the weighted total and
// its bands, and every note's condition at its edge with its filled text.
#include "stats/stress.hpp"

#include <gtest/gtest.h>

namespace kestrune::stats {
namespace {

// Components are written as name, weight, score and description. The label is looked up from the
// computed total, so a row fixes both the number and the band it falls in.
struct TotalCase {
  std::string_view name;
  std::vector<StressComponent> components;
  double total;
  std::string_view label;
};

TEST(StressScore, TotalsAndLabels) {
  // The total is the weighted mean of the scores, rounded to a whole number: weights 2 and 1 with
  // scores 100 and 0 give 200 / 3 = 66.67, hence 67. An empty list gives 0, although its weights
  // sum to zero. Each band includes its lower edge: 25 is already Normal while 24 is still Calm,
  // and 45, 65 and 80 open the bands after it.
  const TotalCase cases[] = {
      {"none", {}, 0, "Calm"},
      {"weighted_mean_rounds", {{"a", 2, 100, ""}, {"b", 1, 0, ""}}, 67, "Stressed"},
      {"band_edge_normal", {{"a", 1, 25, ""}}, 25, "Normal"},
      {"below_normal", {{"a", 1, 24, ""}}, 24, "Calm"},
      {"band_edge_elevated", {{"a", 1, 45, ""}}, 45, "Elevated"},
      {"band_edge_stressed", {{"a", 1, 65, ""}}, 65, "Stressed"},
      {"band_edge_extreme", {{"a", 1, 80, ""}}, 80, "Extreme"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(stress_total(test.components), test.total);
    EXPECT_EQ(stress_label(stress_total(test.components)), test.label);
  }
}

// The measure is a fraction of full scale: the score is 100 times it, rounded, then held within 0
// to 100, so 7 gives 100 and not 700.
TEST(StressScore, ComponentScoresHoldWithinZeroAndHundred) {
  std::vector<StressComponent> list;
  stress_component(list, "absent", 1, std::nullopt, "");
  // NaN still adds an entry, with score 0, while the missing measure before it adds none; that is
  // why list[0] below is this one.
  stress_component(list, "nan", 1, std::nan(""), "");
  stress_component(list, "negative", 1, -3, "");
  stress_component(list, "over", 1, 7, "");
  // 0.125 has an exact binary form, so the product is exactly 12.5 and the expected 13 shows a
  // half going up, not to the even 12.
  stress_component(list, "half_rounds_up", 1, 0.125, "");
  ASSERT_EQ(list.size(), 4U);  // an absent measure adds nothing
  EXPECT_EQ(list[0].score, 0);
  EXPECT_EQ(list[1].score, 0);
  EXPECT_EQ(list[2].score, 100);
  EXPECT_EQ(list[3].score, 13);
}

struct ComponentCase {
  std::string_view name;
  MetricValues values;
  std::string_view component;
  double score;
};

// Builds a row's input by changing a fresh MetricValues. The parameter is a plain function
// pointer, so the lambdas passed in cannot capture anything. Fields the setter leaves alone must
// count as absent, or the one-component check below would fail.
MetricValues with(void (*set)(MetricValues&)) {
  MetricValues values;
  set(values);
  return values;
}

TEST(StressScore, ComponentsReachFullScaleWhereStated) {
  // The scores follow from the inputs: funding of 0.05 per 8 hours is 0.05 × 3 × 365 = 54.75 a
  // year, scored 55, and 0.01 gives 10.95, scored 11. RSI 75 lies 25 from the middle of 50, which
  // is full scale. The sign is dropped, so open interest falling by 10 scores 50. Volume under its
  // median still yields a component, with score 0.
  const ComponentCase cases[] = {
      {"funding_small", with([](MetricValues& v) { v.funding8 = 0.01; }), "Funding extremity", 11},
      {"funding_half", with([](MetricValues& v) { v.funding8 = 0.05; }), "Funding extremity", 55},
      {"leverage_8pct", with([](MetricValues& v) { v.mcap = 1000; v.oi = 80; }), "Leverage (OI/MCap)", 100},
      {"oi_momentum_10", with([](MetricValues& v) { v.oi_chg = -10; }), "OI momentum", 50},
      {"basis_quarter", with([](MetricValues& v) { v.basis = 0.25; }), "Basis dislocation", 50},
      {"crowding_half", with([](MetricValues& v) { v.global_ls = 0.5; }), "Crowding (L/S)", 100},
      {"volume_1_8", with([](MetricValues& v) { v.fut_vol = 180; v.wk_med = 100; }), "Volume spike", 40},
      {"volume_below_median", with([](MetricValues& v) { v.fut_vol = 50; v.wk_med = 100; }), "Volume spike", 0},
      {"rsi_75", with([](MetricValues& v) { v.rsi = 75; }), "RSI extremity", 100},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const auto components = stress_components(test.values);
    // Stops the row before the indexing below if the list is empty, and shows that one metric does
    // not bring in a second component.
    ASSERT_EQ(components.size(), 1U);
    EXPECT_EQ(components[0].name, test.component);
    EXPECT_EQ(components[0].score, test.score);
  }
}

TEST(StressScore, ComponentsNeedTheirConditions) {
  // Market cap without open interest, a zero median and a zero long/short ratio apply nothing.
  const auto values = with([](MetricValues& v) {
    v.mcap = 1000;
    v.fut_vol = 10;
    v.wk_med = 0;
    v.global_ls = 0;
  });
  EXPECT_TRUE(stress_components(values).empty());
  // Sets the inputs of all seven components at once; leverage needs both mcap and oi, and the
  // volume spike both fut_vol and wk_med.
  const auto all = with([](MetricValues& v) {
    v.funding8 = 0.01;
    v.mcap = 1000;
    v.oi = 10;
    v.oi_chg = 1;
    v.basis = 0.1;
    v.global_ls = 1.1;
    v.fut_vol = 2;
    v.wk_med = 1;
    v.rsi = 55;
  });
  std::vector<std::string_view> names;
  for (const auto& component : stress_components(all)) {
    names.push_back(component.name);
  }
  // Comparing whole vectors fixes the order of the components as well as their presence.
  EXPECT_EQ(names, (std::vector<std::string_view>{"Funding extremity", "Leverage (OI/MCap)", "OI momentum",
                                                  "Basis dislocation", "Crowding (L/S)", "Volume spike",
                                                  "RSI extremity"}));
}

struct NoteCase {
  std::string_view name;
  MetricValues values;
  std::vector<Note> notes;
};

TEST(StressNotes, ConditionsAndTexts) {
  // The fallback has an empty tone and stands alone: it is expected only where no other note
  // applies.
  const Note calm{"", "No notable imbalances in derivatives positioning right now."};
  // The price, open interest, RSI and volume edges are strict: a price change of exactly 0.5, an
  // open interest change of -1, RSI 70 and 1.8 times the median all stay calm. Conditions use the
  // unrounded value and only the text is rounded, so RSI 70.4 is overbought yet prints as 70. The
  // discount prints its size without a sign, -0.0734 becoming 0.073%.
  const NoteCase cases[] = {
      {"nothing", {}, {calm}},
      {"price_at_edge", with([](MetricValues& v) { v.chg24 = 0.5; v.oi_chg = 5; }), {calm}},
      {"oi_at_edge", with([](MetricValues& v) { v.chg24 = -3; v.oi_chg = -1; }), {calm}},
      {"new_longs", with([](MetricValues& v) { v.chg24 = 2.34; v.oi_chg = 1.06; }),
       {{"bull", "Price +2.3% with OI +1.1%: new longs are entering — trend backed by fresh positioning."}}},
      {"new_shorts", with([](MetricValues& v) { v.chg24 = -2; v.oi_chg = 3; }),
       {{"bear", "Price -2.0% with OI +3.0%: new shorts / trapped longs — pressure building."}}},
      {"short_covering", with([](MetricValues& v) { v.chg24 = 2; v.oi_chg = -3; }),
       {{"warn", "Price +2.0% while OI -3.0%: rally looks like short covering rather than new demand."}}},
      {"deleveraging", with([](MetricValues& v) { v.chg24 = -2; v.oi_chg = -3; }),
       {{"warn", "Price -2.0% and OI -3.0%: deleveraging / long liquidation, positioning is being cleared."}}},
      {"discount", with([](MetricValues& v) { v.basis = -0.0734; }),
       {{"bear", "Perp trades at a discount of 0.073% to index (shorts dominating)."}}},
      {"premium", with([](MetricValues& v) { v.basis = 0.06; }),
       {{"bull", "Perp trades at a premium of 0.060% to index (leveraged longs paying up)."}}},
      {"funding", with([](MetricValues& v) { v.funding8 = 0.05; }),
       {{"warn", "Funding +0.0500%/8h (+55% annualised): longs are crowded and paying."}}},
      {"funding_short", with([](MetricValues& v) { v.funding8 = -0.05; }),
       {{"warn", "Funding -0.0500%/8h (-55% annualised): shorts are crowded and paying."}}},
      {"rsi_at_edge", with([](MetricValues& v) { v.rsi = 70; }), {calm}},
      {"overbought", with([](MetricValues& v) { v.rsi = 70.4; }), {{"warn", "RSI(14,1h) 70: overbought."}}},
      {"oversold", with([](MetricValues& v) { v.rsi = 29.4; }), {{"warn", "RSI(14,1h) 29: oversold."}}},
      {"divergence", with([](MetricValues& v) { v.global_ls = 1.2; v.top_pos_ls = 1.0; }),
       {{"warn", "Crowd vs smart money diverge: retail L/S 1.20 vs top-trader position L/S 1.00 — crowd is more "
                 "long than the big accounts."}}},
      {"divergence_short", with([](MetricValues& v) { v.global_ls = 0.8; v.top_pos_ls = 1.0; }),
       {{"warn", "Crowd vs smart money diverge: retail L/S 0.80 vs top-trader position L/S 1.00 — crowd is more "
                 "short than the big accounts."}}},
      {"volume_at_edge", with([](MetricValues& v) { v.fut_vol = 180; v.wk_med = 100; }), {calm}},
      {"volume", with([](MetricValues& v) { v.fut_vol = 250; v.wk_med = 100; }),
       {{"warn", "24h futures volume is 2.5× the weekly median — unusual activity."}}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(stress_notes(test.values), test.notes);
  }
}

TEST(StressNotes, WrittenAsTextAndTone) {
  const auto json = notes_json({{"warn", "a"}});
  EXPECT_EQ(json, (boost::json::array{boost::json::object{{"text", "a"}, {"tone", "warn"}}}));
  // One component of weight 1 makes the total equal its score, 40, which lies between the edges 25
  // and 45 and so reads Normal.
  const auto stress = stress_json({{"RSI extremity", 1, 40, "distance from 50 vs 25"}});
  EXPECT_EQ(stress.at("score"), 40.0);
  EXPECT_EQ(stress.at("label"), "Normal");
  // Boost.JSON compares objects without regard to key order, but a double never equals an integer,
  // so 40.0 and 1.0 also fix the kind of number written.
  EXPECT_EQ(stress.at("components").as_array().at(0),
            (boost::json::object{{"desc", "distance from 50 vs 25"}, {"name", "RSI extremity"}, {"score", 40.0},
                                 {"weight", 1.0}}));
}

}  // namespace
}  // namespace kestrune::stats
