/*
 * Checks how feature keys become readable labels, and how the flags of moves and control windows
 * become baseline rows with counts, percentages and lift. The two add overloads fill the move and
 * control lists one key at a time, so a test states a side of a row as hits of n, and
 * build_baseline_rows joins both sides by key. Rows are compared through their JSON text, which
 * also pins member order and number format, or through the order of their keys.
 */
#include "analyzer/patterns.hpp"

#include <gtest/gtest.h>

#include "types/json_write.hpp"

namespace kestrune::analyzer {
namespace {

TEST(SignalLabel, Table) {
  // A key that fits no form comes back unchanged. Keys with fp: split at the colons into kind and
  // side: an unknown kind is shown as it stands, and a missing side leaves the parentheses empty.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"oi_up", "Open interest up ≥2%"},
      {"funding_low", "Funding ≤ −0.05%"},
      {"vol_spike", "A minute with ≥5× normal volume"},
      {"onchain_any", "Any onchain alert"},
      {"prior_move", "Another big move in the 3 days before"},
      {"fp:absorption:bull", "Footprint: Absorption (bullish)"},
      {"fp:stacked_imbalance:bear", "Footprint: Stacked imbalance (bearish)"},
      {"fp:xyz:bear", "Footprint: xyz (bearish)"},
      {"fp:exhaustion", "Footprint: Exhaustion ()"},
      {"fp:absorption:up:extra", "Footprint: Absorption (up)"},  // a third part is not the side's
      {"onchain:a_b_c", "Onchain: a b c"},
      {"something_else", "something_else"},
  };
  for (const auto& [key, label] : cases) {
    SCOPED_TRACE(key);
    EXPECT_EQ(signal_label(key), label);
  }
}

MoveFlags move(std::uint8_t dir, std::initializer_list<std::pair<const std::string, bool>> flags) {
  return MoveFlags{FeatureFlags(flags), dir};
}

// n entries of one key, the first `hits` of them true.
void add(std::vector<MoveFlags>& out, std::uint8_t dir, const std::string& key, int hits, int n) {
  // An entry holds just this one key, and a row's n counts the entries that have its key. Several
  // keys can therefore share one list without raising each other's totals.
  for (int i = 0; i < n; ++i) out.push_back(move(dir, {{key, i < hits}}));
}
void add(std::vector<FeatureFlags>& out, const std::string& key, int hits, int n) {
  for (int i = 0; i < n; ++i) out.push_back(FeatureFlags{{key, i < hits}});
}

TEST(BuildBaselineRows, CountsPercentagesLiftAndJson) {
  std::vector<MoveFlags> moves;
  std::vector<FeatureFlags> controls;
  add(moves, 0, "oi_up", 3, 4);
  add(moves, 1, "oi_up", 1, 2);
  add(controls, "oi_up", 2, 20);
  const auto rows = build_baseline_rows(moves, controls);
  ASSERT_EQ(rows.size(), 1u);
  // Lift pools both directions: 4 hits in 6 moves are 66.67%, and 2 in 20 controls are 10%, which
  // gives 6.67. The comparison is exact, so a different order of the floating-point steps can
  // change the last digit and fail here.
  EXPECT_EQ(rows[0].lift, 6.666666666666666);
  // Six moves are too few for a full row even with 20 controls; the order test below has 10 and 10
  // as full.
  EXPECT_TRUE(rows[0].small);
  EXPECT_EQ(types::write_json(rows[0].to_value()),
            R"({"base":[2,20],"base_pct":10.0,"down":[1,2],"down_pct":50.0,"key":"oi_up",)"
            R"("label":"Open interest up ≥2%","lift":6.666666666666666,"small":true,"up":[3,4],"up_pct":75.0})");
}

TEST(BuildBaselineRows, EmptySidesAndKeysWithoutHits) {
  std::vector<MoveFlags> moves;
  std::vector<FeatureFlags> controls;
  add(controls, "ls_low", 1, 3);     // only in control windows
  add(moves, 0, "rsi_low", 2, 10);   // no hit among 12 controls
  add(controls, "rsi_low", 0, 12);
  add(moves, 0, "rsi_high", 0, 5);   // never true: no row
  add(controls, "rsi_high", 0, 5);
  const auto rows = build_baseline_rows(moves, controls);
  ASSERT_EQ(rows.size(), 2u);
  // 0 of 12 controls is a measured 0.0, but no down moves at all gives null. A control share of
  // zero cannot be divided by, so lift is null too.
  EXPECT_EQ(types::write_json(rows[0].to_value()),
            R"({"base":[0,12],"base_pct":0.0,"down":[0,0],"down_pct":null,"key":"rsi_low",)"
            R"("label":"1h RSI ≤ 30","lift":null,"small":false,"up":[2,10],"up_pct":20.0})");
  EXPECT_EQ(types::write_json(rows[1].to_value()),
            R"({"base":[1,3],"base_pct":33.33333333333333,"down":[0,0],"down_pct":null,"key":"ls_low",)"
            R"("label":"Long/short accounts ≤0.8","lift":null,"small":true,"up":[0,0],"up_pct":null})");
  EXPECT_TRUE(build_baseline_rows({}, {}).empty());
  EXPECT_EQ(types::write_json(boost::json::value(baseline_rows_json({}))), "[]");
}

TEST(BuildBaselineRows, OrderFullRowsThenLiftThenKey) {
  std::vector<MoveFlags> moves;
  std::vector<FeatureFlags> controls;
  add(moves, 0, "b_small_lift", 1, 2);  // lift 5, small
  add(controls, "b_small_lift", 1, 10);
  add(moves, 0, "c_full_low", 2, 10);   // lift 2
  add(controls, "c_full_low", 1, 10);
  add(moves, 0, "a_full_high", 5, 10);  // lift 5
  add(controls, "a_full_high", 1, 10);
  add(moves, 0, "d_full_same", 5, 10);  // lift 5, key after a_full_high
  add(controls, "d_full_same", 1, 10);
  add(moves, 0, "e_full_none", 5, 10);  // no lift: no control hits
  add(controls, "e_full_none", 0, 10);
  add(moves, 0, "a_small_none", 1, 1);  // small, no control windows at all
  std::vector<std::string> keys;
  for (const auto& row : build_baseline_rows(moves, controls)) keys.push_back(row.key);
  // Size outranks lift: b_small_lift has 50% over 10%, a lift of 5, and still follows e_full_none,
  // which has none. Within each group a row without lift comes last.
  EXPECT_EQ(keys, (std::vector<std::string>{"a_full_high", "d_full_same", "c_full_low", "e_full_none", "b_small_lift",
                                            "a_small_none"}));
}

}  // namespace
}  // namespace kestrune::analyzer
