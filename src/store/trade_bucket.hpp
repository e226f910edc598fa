// The start of the time bucket that holds a trade, as the live aggregation cuts time.
#pragma once

#include <cstdint>

namespace kestrune::store {

// bucket_ms > 0. Whole weeks start on Mondays 00:00 UTC, 3-day buckets on 1970-01-02 and every third day after.
constexpr std::int64_t bucket_start(std::int64_t ts, std::int64_t bucket_ms) {
  constexpr std::int64_t week_ms = 604800000;
  constexpr std::int64_t three_days_ms = 259200000;
  const std::int64_t offset = bucket_ms % week_ms == 0 ? -345600000 : bucket_ms == three_days_ms ? -86400000 : 0;
  std::int64_t rest = (ts + offset) % bucket_ms;
  if (rest < 0) {
    rest += bucket_ms;
  }
  return ts - rest;
}

}  // namespace kestrune::store
