/*
 * Pins the labels that sort reviewed trades into groups, with most cases on or just beside a
 * boundary. The market labels share one function type, so a single table can pair each function
 * with a Data value and the label it should give. A row sets only the fields its label reads and
 * leaves the rest unset, which is also how missing data is tested. The labels drawn from the trade
 * itself, by its decision bars and the time of its plan, have their own tables and give a label
 * for every input listed.
 */
#include "bt/review/review_buckets.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "bt/review/review_records.hpp"

namespace kestrune::bt {
namespace {

TEST(ReviewBuckets, MarketConditionEdges) {
  // Where a label draws on two fields, the rows fix which one decides. A price change without open
  // interest gives no label, and neither does an extreme or a flip without its ratio or rate. The
  // words must match exactly, so "High" counts as not extreme. A composite score wins over a
  // partial count: 80 with 4 is "score >= 75", and only the 4 alone gives the partial label.
  const struct {
    ConditionLabel label;
    Data data;
    // Empty means that the label's input is missing and the trade belongs to none of its groups,
    // unlike "normal basis" or "no funding flip", which are answers.
    std::optional<std::string_view> want;
  } cases[] = {
      {funding_bucket, {.funding_rate_8h = -0.05}, "<= -0.05% (deeply negative)"},
      {funding_bucket, {.funding_rate_8h = -0.0499}, "-0.05..-0.01%"},
      {funding_bucket, {.funding_rate_8h = -0.01}, "-0.01..+0.01% (flat)"},
      {funding_bucket, {.funding_rate_8h = 0.01}, "+0.01..+0.05%"},
      {funding_bucket, {.funding_rate_8h = 0.05}, ">= +0.05% (hot)"},
      {funding_bucket, {}, std::nullopt},
      {oi_change_bucket, {.oi_change_pct_24h = -2}, "OI flat (-2..+2%)"},
      {oi_change_bucket, {.oi_change_pct_24h = 2}, "OI flat (-2..+2%)"},
      {oi_change_bucket, {.oi_change_pct_24h = -2.01}, "OI falling (< -2%)"},
      {oi_change_bucket, {.oi_change_pct_24h = 2.01}, "OI rising (> +2%)"},
      {price_oi_bucket, {.price_change_pct_24h = 0.5, .oi_change_pct_24h = 5}, "no clear price/OI move"},
      {price_oi_bucket, {.price_change_pct_24h = 0.6, .oi_change_pct_24h = 5}, "price up, OI up (new longs)"},
      {price_oi_bucket, {.price_change_pct_24h = 0.6, .oi_change_pct_24h = -3}, "price up, OI down (short covering)"},
      {price_oi_bucket, {.price_change_pct_24h = -0.6, .oi_change_pct_24h = -3}, "price down, OI down (flush)"},
      {price_oi_bucket, {.price_change_pct_24h = -0.6, .oi_change_pct_24h = 3}, "price down, OI up (new shorts)"},
      {price_oi_bucket, {.price_change_pct_24h = -0.6, .oi_change_pct_24h = 2}, "no clear price/OI move"},
      {price_oi_bucket, {.price_change_pct_24h = 1}, std::nullopt},
      {rsi_bucket, {.rsi_14 = 29.9}, "RSI < 30"},
      {rsi_bucket, {.rsi_14 = 30}, "RSI 30-50"},
      {rsi_bucket, {.rsi_14 = 50}, "RSI 50-70"},
      {rsi_bucket, {.rsi_14 = 70}, "RSI >= 70"},
      {crowd_ratio_bucket, {.global_long_short_ratio = 0.8}, "balanced (0.8-1.2)"},
      {crowd_ratio_bucket, {.global_long_short_ratio = 1.2}, "balanced (0.8-1.2)"},
      {crowd_ratio_bucket, {.global_long_short_ratio = 0.79}, "crowd short (< 0.8)"},
      {crowd_ratio_bucket, {.global_long_short_ratio = 1.21}, "crowd long (> 1.2)"},
      {ratio_extreme_bucket, {.global_long_short_ratio = 1}, "L/S not extreme"},
      {ratio_extreme_bucket, {.global_long_short_ratio = 1, .ratio_extreme = "high"}, "L/S at 24h high"},
      {ratio_extreme_bucket, {.global_long_short_ratio = 1, .ratio_extreme = "low"}, "L/S at 24h low"},
      {ratio_extreme_bucket, {.global_long_short_ratio = 1, .ratio_extreme = "High"}, "L/S not extreme"},
      {ratio_extreme_bucket, {.ratio_extreme = "high"}, std::nullopt},
      {funding_flip_bucket, {.funding_rate_8h = 0}, "no funding flip"},
      {funding_flip_bucket, {.funding_rate_8h = 0, .funding_flip = "to_positive"}, "funding flipped positive"},
      {funding_flip_bucket, {.funding_rate_8h = 0, .funding_flip = "to_negative"}, "funding flipped negative"},
      {funding_flip_bucket, {.funding_rate_8h = 0, .funding_flip = "To_positive"}, "no funding flip"},
      {funding_flip_bucket, {.funding_flip = "to_positive"}, std::nullopt},
      {volume_bucket, {.volume_24h_median_ratio = 0.99}, "below weekly median"},
      {volume_bucket, {.volume_24h_median_ratio = 1}, "1-2x median"},
      {volume_bucket, {.volume_24h_median_ratio = 2}, ">= 2x median (spike)"},
      {basis_bucket, {.basis_pct = -0.15}, "backwardation (<= -0.15%)"},
      {basis_bucket, {.basis_pct = -0.14}, "normal basis"},
      {basis_bucket, {.basis_pct = 0.3}, "steep premium (>= 0.30%)"},
      {basis_bucket, {.basis_pct = 0.29}, "normal basis"},
      {stress_bucket, {.composite_score = 24}, "score < 25"},
      {stress_bucket, {.composite_score = 25}, "score 25-49"},
      {stress_bucket, {.composite_score = 50}, "score 50-74"},
      {stress_bucket, {.composite_score = 75}, "score >= 75"},
      {stress_bucket, {.composite_score = -3}, "score < 25"},
      {stress_bucket, {.composite_partial = 4}, "partial (not all 6 components)"},
      {stress_bucket, {.composite_score = 80, .composite_partial = 4}, "score >= 75"},
      {stress_bucket, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.label(c.data), c.want) << c.want.value_or("none");
  }
}

TEST(ReviewBuckets, TradeLabels) {
  // Both ends of each closed range are listed. A negative count fits none of them and lands in the
  // open last group, "40+ bars".
  const struct {
    std::int64_t decision_bars;
    std::string_view bucket;
  } bars[] = {{0, "0-4 bars"},    {4, "0-4 bars"},     {5, "5-14 bars"},   {14, "5-14 bars"},
              {15, "15-39 bars"}, {39, "15-39 bars"}, {40, "40+ bars"}, {-1, "40+ bars"}};
  for (const auto& c : bars) {
    EXPECT_EQ(decision_bars_bucket(ReviewTrade{.decision_bars = c.decision_bars}), c.bucket) << c.decision_bars;
  }
  // Blocks are four hours of the UTC day, rounded down even before 1970: -1 ms is 23:59:59.999 of
  // the day before, hence "20-24h". 1700000000000 is 22:13:20 and falls in the same block, while
  // one millisecond short of 04:00 is still "00-04h". The smallest int64 is a case of its own:
  // rounding down would give 16:47, but "00-04h" is expected.
  const struct {
    std::int64_t plan_ms;
    std::string block;
  } hours[] = {{(23 * 60 + 59) * 60000, "20-24h"}, {-1, "20-24h"}, {4 * 3600000, "04-08h"},
               {4 * 3600000 - 1, "00-04h"},       {0, "00-04h"},  {1700000000000, "20-24h"},
               {std::numeric_limits<std::int64_t>::min(), "00-04h"}};
  for (const auto& c : hours) {
    EXPECT_EQ(hour_block(ReviewTrade{.plan_ms = c.plan_ms}), c.block) << c.plan_ms;
  }
}

}  // namespace
}  // namespace kestrune::bt
