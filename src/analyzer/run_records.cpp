/*
 * Computes the period a run covers from its start time and a length in days.
 */
#include "analyzer/run_records.hpp"

#include "types/checked_math.hpp"

namespace kestrune::analyzer {
namespace {

constexpr double ms_per_day = 86'400'000;
constexpr std::int64_t ms_per_minute = 60'000;

}  // namespace

RunPeriod run_period(std::int64_t run_start_ms, double days) {
  const std::int64_t span = types::saturating_cast<std::int64_t>(days * ms_per_day);
  // Saturation keeps a huge day count from overflowing, and the division truncates, so -90,000
  // becomes -60,000.
  const std::int64_t start = types::sat_sub(run_start_ms, span) / ms_per_minute * ms_per_minute;
  const std::int64_t end = types::floor_div(run_start_ms, ms_per_minute) * ms_per_minute;
  return RunPeriod{.start = start, .end = end};
}

}  // namespace kestrune::analyzer
