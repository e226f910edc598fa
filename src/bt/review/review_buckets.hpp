// The labels the review groups trades by: ten market conditions from the data panel's record at the decision
// (none: the trade takes no part in that table), and two from the trade itself. The label texts are the rows'
// keys, so they are fixed.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "bt/data.hpp"

namespace kestrune::bt {

struct ReviewTrade;

using ConditionLabel = std::optional<std::string_view> (*)(const Data&);

struct MarketCondition {
  std::string_view title;
  ConditionLabel label;
};

// In the order the review writes them.
extern const std::array<MarketCondition, 10> market_conditions;

std::optional<std::string_view> funding_bucket(const Data& data);
std::optional<std::string_view> oi_change_bucket(const Data& data);
std::optional<std::string_view> price_oi_bucket(const Data& data);
std::optional<std::string_view> rsi_bucket(const Data& data);
std::optional<std::string_view> crowd_ratio_bucket(const Data& data);
std::optional<std::string_view> ratio_extreme_bucket(const Data& data);
std::optional<std::string_view> funding_flip_bucket(const Data& data);
std::optional<std::string_view> volume_bucket(const Data& data);
std::optional<std::string_view> basis_bucket(const Data& data);
std::optional<std::string_view> stress_bucket(const Data& data);

// "0-4 bars" … "40+ bars", listed in this order rather than by text; a negative count is past every bound.
inline constexpr std::array<std::string_view, 4> decision_buckets{"0-4 bars", "5-14 bars", "15-39 bars", "40+ bars"};
std::string_view decision_bars_bucket(const ReviewTrade& trade);
// The four-hour UTC block of the plan time, "00-04h" to "20-24h".
std::string hour_block(const ReviewTrade& trade);

}  // namespace kestrune::bt
