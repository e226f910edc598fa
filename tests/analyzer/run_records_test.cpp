/*
 * Checks how a run's start time and its length in days become a period with both ends on whole
 * minutes. One test walks a table of spans that are ordinary, fractional, far too large or not a
 * number.
 */
#include "analyzer/run_records.hpp"

#include <limits>

#include <gtest/gtest.h>

#include "types/time_units.hpp"

namespace kestrune::analyzer {
namespace {

using types::day_ms;
using types::hour_ms;
using types::minute_ms;
// 2024-12-14 00:00:00 UTC.
constexpr std::int64_t midnight_ms = 1'734'134'400'000;

struct PeriodCase {
  std::string_view name;
  std::int64_t run_start;
  double days;
  RunPeriod want;
};

// For a run before 1970, taking off the largest span would pass the smallest 64-bit value, so the
// start stops there. It is then cut to a minute toward zero, since the whole minute below that
// value cannot be represented.
const PeriodCase period_cases[] = {
    // A quarter day from 10:07:30 runs from 04:07 to 10:07.
    {"quarter_day", midnight_ms + 10 * hour_ms + 7 * minute_ms + 30'000, 0.25,
     {midnight_ms + 4 * hour_ms + 7 * minute_ms, midnight_ms + 10 * hour_ms + 7 * minute_ms}},
    {"on_the_minute", midnight_ms, 3, {midnight_ms - 3 * day_ms, midnight_ms}},
    // The span saturates instead of overflowing, and NaN counts as no span.
    {"huge_days", midnight_ms, 1e300,
     {(midnight_ms - std::numeric_limits<std::int64_t>::max()) / minute_ms * minute_ms, midnight_ms}},
    {"huge_days_before_1970", -midnight_ms, 1e300, {std::numeric_limits<std::int64_t>::min() / minute_ms * minute_ms,
                                                    -midnight_ms}},
    {"nan_days", midnight_ms + 59'999, std::numeric_limits<double>::quiet_NaN(), {midnight_ms, midnight_ms}},
};

TEST(RunPeriodOf, MinuteAlignedLookBack) {
  for (const auto& c : period_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run_period(c.run_start, c.days), c.want);
  }
}

}  // namespace
}  // namespace kestrune::analyzer
