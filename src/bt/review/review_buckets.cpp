/*
 * Sorts a trade into named ranges, one function per measurement. The market functions read the
 * panel's Data and are reached through the market_conditions table, while the decision time and
 * hour block come from the trade itself. The string views returned point at literals, so they stay
 * valid after the Data is gone. The range tests run in order, and each relies on the earlier ones
 * having failed.
 */
#include "bt/review/review_buckets.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "bt/review/review_records.hpp"
#include "bt/review/utc_texts.hpp"

namespace kestrune::bt {

// Each title heads its own table in the review, and a function missing here is not used there.
const std::array<MarketCondition, 10> market_conditions{{
    {"Funding (8h-equivalent)", funding_bucket},
    {"Open interest change, 24h", oi_change_bucket},
    {"Price vs open interest", price_oi_bucket},
    {"RSI(14, 1h)", rsi_bucket},
    {"Long/short ratio (crowd)", crowd_ratio_bucket},
    {"L/S at a 24h extreme", ratio_extreme_bucket},
    {"Funding flip", funding_flip_bucket},
    {"Volume vs weekly median", volume_bucket},
    {"Basis", basis_bucket},
    {"Stress score", stress_bucket},
}};

std::optional<std::string_view> funding_bucket(const Data& data) {
  if (!data.funding_rate_8h) {
    return std::nullopt;
  }
  const double f = *data.funding_rate_8h;
  if (f <= -0.05) {
    return "<= -0.05% (deeply negative)";
  }
  if (f < -0.01) {
    return "-0.05..-0.01%";
  }
  if (f < 0.01) {
    return "-0.01..+0.01% (flat)";
  }
  if (f < 0.05) {
    return "+0.01..+0.05%";
  }
  return ">= +0.05% (hot)";
}

// Exactly -2 and exactly 2 both count as flat.
std::optional<std::string_view> oi_change_bucket(const Data& data) {
  if (!data.oi_change_pct_24h) {
    return std::nullopt;
  }
  const double o = *data.oi_change_pct_24h;
  return o < -2 ? "OI falling (< -2%)" : o > 2 ? "OI rising (> +2%)" : "OI flat (-2..+2%)";
}

// Needs both changes. Price up 3% with open interest up 1% is no clear move, because each side has
// to pass its own limit.
std::optional<std::string_view> price_oi_bucket(const Data& data) {
  if (!data.price_change_pct_24h || !data.oi_change_pct_24h) {
    return std::nullopt;
  }
  const double p = *data.price_change_pct_24h;
  const double o = *data.oi_change_pct_24h;
  if (p > 0.5 && o < -2) {
    return "price up, OI down (short covering)";
  }
  if (p > 0.5 && o > 2) {
    return "price up, OI up (new longs)";
  }
  if (p < -0.5 && o < -2) {
    return "price down, OI down (flush)";
  }
  if (p < -0.5 && o > 2) {
    return "price down, OI up (new shorts)";
  }
  return "no clear price/OI move";
}

// A bound belongs to the range above it: 30 gives "RSI 30-50" and 70 gives "RSI >= 70".
std::optional<std::string_view> rsi_bucket(const Data& data) {
  if (!data.rsi_14) {
    return std::nullopt;
  }
  const double r = *data.rsi_14;
  return r < 30 ? "RSI < 30" : r < 50 ? "RSI 30-50" : r < 70 ? "RSI 50-70" : "RSI >= 70";
}

// 0.8 and 1.2 themselves are balanced.
std::optional<std::string_view> crowd_ratio_bucket(const Data& data) {
  if (!data.global_long_short_ratio) {
    return std::nullopt;
  }
  const double x = *data.global_long_short_ratio;
  return x < 0.8 ? "crowd short (< 0.8)" : x > 1.2 ? "crowd long (> 1.2)" : "balanced (0.8-1.2)";
}

// The ratio decides whether the trade takes part. With a ratio but no ratio_extreme it counts as
// not extreme, rather than dropping out.
std::optional<std::string_view> ratio_extreme_bucket(const Data& data) {
  if (!data.global_long_short_ratio) {
    return std::nullopt;
  }
  const auto extreme = data.ratio_extreme.value_or("");
  return extreme == "high" ? "L/S at 24h high" : extreme == "low" ? "L/S at 24h low" : "L/S not extreme";
}

// As with the ratio, the funding rate decides on taking part, and a missing flip is counted as
// none.
std::optional<std::string_view> funding_flip_bucket(const Data& data) {
  if (!data.funding_rate_8h) {
    return std::nullopt;
  }
  const auto flip = data.funding_flip.value_or("");
  return flip == "to_positive"   ? "funding flipped positive"
         : flip == "to_negative" ? "funding flipped negative"
                                 : "no funding flip";
}

// A ratio of exactly 1 is in the middle range and exactly 2 is a spike.
std::optional<std::string_view> volume_bucket(const Data& data) {
  if (!data.volume_24h_median_ratio) {
    return std::nullopt;
  }
  const double v = *data.volume_24h_median_ratio;
  return v < 1 ? "below weekly median" : v < 2 ? "1-2x median" : ">= 2x median (spike)";
}

// Both limits are inclusive, so -0.15 is backwardation and 0.3 a steep premium.
std::optional<std::string_view> basis_bucket(const Data& data) {
  if (!data.basis_pct) {
    return std::nullopt;
  }
  const double b = *data.basis_pct;
  return b <= -0.15 ? "backwardation (<= -0.15%)" : b >= 0.3 ? "steep premium (>= 0.30%)" : "normal basis";
}

// A full score wins over the partial mark; with neither the trade is left out.
std::optional<std::string_view> stress_bucket(const Data& data) {
  if (data.composite_score) {
    const std::int64_t s = *data.composite_score;
    return s < 25 ? "score < 25" : s < 50 ? "score 25-49" : s < 75 ? "score 50-74" : "score >= 75";
  }
  if (data.composite_partial) {
    return "partial (not all 6 components)";
  }
  return std::nullopt;
}

std::string_view decision_bars_bucket(const ReviewTrade& trade) {
  // The unsigned cast turns -1 into a huge number, which lands in the last bucket.
  const auto d = static_cast<std::uint64_t>(trade.decision_bars);
  return d < 5 ? decision_buckets[0] : d < 15 ? decision_buckets[1] : d < 40 ? decision_buckets[2] : decision_buckets[3];
}

std::string hour_block(const ReviewTrade& trade) {
  // Integer division rounds down to a multiple of four: hour 13 gives 13 / 4 = 3, then 12, so
  // "12-16h". The two-digit padding makes text order equal time order.
  const int h = utc_hour(trade.plan_ms) / 4 * 4;
  return fmt::format("{:02}-{:02}h", h, h + 4);
}

}  // namespace kestrune::bt
