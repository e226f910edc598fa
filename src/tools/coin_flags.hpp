// The read-out lines of a coin analysis: plain-English judgements of the metrics record, each with a level
// that the page shows as a coloured box.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>

#include "tools/coin_metrics.hpp"

namespace kestrune::tools {

// The trailing window of the weekly volume median, in days, as the texts name it.
inline constexpr int weekly_median_days = 7;

enum class FlagLevel { bad, warn, good, note, neutral };

struct CoinFlag {
  std::string text;
  std::string_view rule;
  FlagLevel level = FlagLevel::neutral;
};

// "bad", "warn" or "info".
std::string_view flag_severity(FlagLevel level);
// "red", "yellow", "green", "blue" or "none".
std::string_view flag_color(FlagLevel level);

// The rules in their fixed order, at most one line each; "all_clear" when none fired.
std::vector<CoinFlag> build_flags(const CoinMetrics& record);
// {"color", "rule", "severity", "text"}.
boost::json::object flag_to_json(const CoinFlag& flag);

}  // namespace kestrune::tools
