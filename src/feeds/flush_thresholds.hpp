// The flush detector's two thresholds, read once per process from KESTRUNE_FLUSH_TEST ("threshold,rsi_max")
// so that a test run can make flushes happen; anything but two numbers around a comma gives the defaults.
#pragma once

#include <optional>
#include <string_view>

namespace kestrune::feeds {

struct FlushThresholds {
  double threshold_pct = -3.0;  // a median change at or below this is a flush minute
  double rsi_max = 55.0;        // a coin signals only with its hourly RSI at or below this
  bool operator==(const FlushThresholds&) const = default;
};

// The text before and after the first comma, each trimmed of white space, as decimal numbers.
FlushThresholds parse_flush_test(std::optional<std::string_view> text);

// The pair of this process, from the environment on first use.
FlushThresholds flush_thresholds();
// Forgets the pair, so the next use reads the environment again (tests).
void reset_flush_thresholds();

}  // namespace kestrune::feeds
