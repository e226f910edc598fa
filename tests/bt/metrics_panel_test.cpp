/*
 * Feeds hand-filled snapshots to build_metrics_panel and compares the card it returns, both as a
 * struct and as JSON text. The snapshot with nothing in it fixes how absent values look, and the
 * later tests set a few fields each and follow them to the price line, rows, flags, badges or
 * score. A refusal card comes from refusal_card instead, yet it has to show the same JSON keys in
 * the same order as a built card. Both checks go through card_keys and coin_card_keys.
 */
#include "bt/metrics/metrics_panel.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

namespace kestrune::bt {
namespace {

// Boost.JSON keeps the members of a parsed object in the order of the text, so comparing this
// vector tests the order of the keys as well as their presence. Malformed text makes parse throw,
// which fails the test.
std::vector<std::string> card_keys(const std::string& json) {
  std::vector<std::string> keys;
  const auto card = boost::json::parse(json);
  for (const auto& member : card.as_object()) {
    keys.emplace_back(member.key());
  }
  return keys;
}

const std::vector<std::string> coin_card_keys{"available", "reason",   "price",  "price_quality", "change_24h",
                                              "change_positive", "score", "badges", "flags", "rows",
                                              "warnings", "quirks", "fixes"};

TEST(MetricsPanel, AnEmptySnapshotGivesTheEmptyCard) {
  const auto card = build_metrics_panel({}, 1.0, false);
  EXPECT_TRUE(card.available);
  EXPECT_FALSE(card.reason);
  EXPECT_EQ(card.price, "N/A");
  EXPECT_FALSE(card.price_quality);
  EXPECT_EQ(card.change_24h, "N/A");
  // change_positive is an optional bool, so this asserts that it holds nothing; a stored false
  // would fail here. The null check on the JSON below says the same.
  EXPECT_FALSE(card.change_positive);
  // The score object is there even without inputs: it reports 0 used of 6 and leaves its number
  // and label empty.
  ASSERT_TRUE(card.score);
  EXPECT_FALSE(card.score->score);
  EXPECT_FALSE(card.score->label);
  EXPECT_EQ(card.score->used, 0u);
  EXPECT_EQ(card.score->total, 6u);
  EXPECT_TRUE(card.badges.empty());
  // With nothing to report there is still one flag, of severity "none", so the list is not empty.
  ASSERT_EQ(card.flags.size(), 1u);
  EXPECT_EQ(card.flags[0].sev, "none");
  ASSERT_EQ(card.rows.size(), 22u);
  for (const auto& row : card.rows) {
    SCOPED_TRACE(row.label);
    // The divergence row answers yes or no, so missing data reads as "No" there and as "N/A" in
    // the other 21 rows.
    EXPECT_EQ(row.value, row.label == "Crowd/Smart-money divergence" ? "No" : "N/A");
    EXPECT_EQ(row.quality, Quality::derived);  // no notes at all: derived with an empty note
    EXPECT_EQ(row.note, "");
  }
  EXPECT_EQ(card.quirks.size(), 4u);
  EXPECT_EQ(card.fixes.size(), 2u);
  const auto json = boost::json::parse(card.to_json()).as_object();
  EXPECT_EQ(card_keys(card.to_json()), coin_card_keys);
  EXPECT_TRUE(json.at("change_positive").is_null());
  EXPECT_TRUE(json.at("score").at("score").is_null());
}

TEST(MetricsPanel, PriceLineAndChange) {
  struct Case {
    const char* name;
    std::optional<double> price;
    double scale;
    std::optional<double> change;
    std::string want_price;
    std::string want_change;
    std::optional<bool> want_positive;
  };
  // The scale multiplies the price alone: 1.5 * 2 gives $3 while the change stays 1.234, cut to
  // +1.23%. A change of zero counts as positive. NaN is a present value, so its text is N/A but
  // its sign is false and not empty.
  const Case cases[] = {
      {"a blind scale of 2", 1.5, 2.0, 1.234, "$3", "+1.23%", true},
      {"four significant digits", 0.0123456, 1.0, -0.5, "$0.01235", "-0.50%", false},
      {"thousands grouped", 1234.5, 1.0, 0, "$1,234.5", "+0.00%", true},
      {"NaN change reads as a fall", 2, 1.0, std::numeric_limits<double>::quiet_NaN(), "$2", "N/A", false},
      {"no price", std::nullopt, 3.0, std::nullopt, "N/A", "N/A", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SnapshotResult snapshot;
    snapshot.data.price = c.price;
    snapshot.data.price_change_pct_24h = c.change;
    const auto card = build_metrics_panel(snapshot, c.scale, false);
    EXPECT_EQ(card.price, c.want_price);
    EXPECT_EQ(card.change_24h, c.want_change);
    // Both sides are optionals, so an empty sign and a false one are told apart.
    EXPECT_EQ(card.change_positive, c.want_positive);
  }
}

// Only the price line follows the scale; the ATH row and the verdicts read the record as it is.
TEST(MetricsPanel, TheScaleAndTheMaskReachOnlyTheirLines) {
  SnapshotResult snapshot;
  snapshot.data.price = 65'000;
  snapshot.data.ath = 69'000;
  snapshot.data.ath_change_pct = -3;
  // Notes are found by key: the "price" note becomes price_quality, and the "ath" note supplies
  // the quality and text of the ATH row.
  snapshot.notes["price"] = {Quality::exact, "Spot 1m close at the cursor"};
  snapshot.notes["ath"] = {Quality::approx, "highest seen"};
  snapshot.warnings = {"Spot ticker unavailable", "fetch failed: x"};
  // This rate sits on the snapshot itself and not in its data. It is the one funding figure set
  // here, and the HIGH FUNDING badge follows from it.
  snapshot.funding_rate = 0.002;
  const auto shown = build_metrics_panel(snapshot, 0.5, false);
  const auto masked = build_metrics_panel(snapshot, 0.5, true);
  // 65,000 * 0.5 gives $32,500, while the ATH row, the last of the 22, keeps its $69,000. The mask
  // takes the dollar amount out of that row and leaves the percentage, quality and note.
  EXPECT_EQ(shown.price, "$32,500");
  EXPECT_EQ(shown.rows[21].value, "$69,000 (-3.00%)");
  EXPECT_EQ(masked.rows[21].value, "(-3.00%)");
  EXPECT_EQ(masked.rows[21].quality, Quality::approx);
  EXPECT_EQ(masked.rows[21].note, "highest seen");
  EXPECT_EQ(shown.price_quality, (QualityNote{Quality::exact, "Spot 1m close at the cursor"}));
  EXPECT_EQ(shown.warnings, snapshot.warnings);
  ASSERT_EQ(shown.badges.size(), 1u);
  EXPECT_EQ(shown.badges[0].text, "HIGH FUNDING");
  EXPECT_TRUE(shown.flags[0].text.starts_with("🚀 Price is within 3.0% of its all-time high"));
}

TEST(MetricsPanel, TheRecordsScoreIsTheCards) {
  SnapshotResult snapshot;
  // composite_score is left empty, so the 61 on the card has to be worked out from these figures
  // while the card is built.
  snapshot.data = {.funding_rate_8h = 0.02, .basis_pct = 0.12, .global_long_short_ratio = 0.7,
                   .ratio_extreme = "low", .oi_market_cap_ratio = 30, .divergence_flag = true, .fdv_mcap_ratio = 2.2};
  const auto card = build_metrics_panel(snapshot, 1.0, false);
  ASSERT_TRUE(card.score);
  EXPECT_EQ(card.score->score, 61);
  EXPECT_EQ(card.score->label, "Elevated — watch closely");
  EXPECT_FALSE(snapshot.data.composite_score);  // the snapshot itself is left as it was
}

TEST(MetricsPanel, ARefusalCardHasEveryKey) {
  const auto card = refusal_card("The data panel is only shown in Shitcoin mode");
  const auto json = boost::json::parse(card.to_json()).as_object();
  EXPECT_EQ(card_keys(card.to_json()), coin_card_keys);
  EXPECT_EQ(json.at("available"), false);
  EXPECT_EQ(json.at("reason"), "The data panel is only shown in Shitcoin mode");
  // A refusal leaves its texts empty instead of writing "N/A", which is what a built card shows
  // for missing data.
  EXPECT_EQ(json.at("price"), "");
  EXPECT_EQ(json.at("change_24h"), "");
  for (const auto* key : {"price_quality", "change_positive", "score"}) {
    EXPECT_TRUE(json.at(key).is_null()) << key;
  }
  for (const auto* key : {"badges", "flags", "rows", "warnings", "quirks", "fixes"}) {
    EXPECT_TRUE(json.at(key).as_array().empty()) << key;
  }
  // Object equality in Boost.JSON ignores the order of keys, so this compares contents; card_keys
  // above covers the order.
  EXPECT_EQ(card.to_value(), json);
}

}  // namespace
}  // namespace kestrune::bt
