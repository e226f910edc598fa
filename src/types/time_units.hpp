// Spans of time in milliseconds, the unit of every timestamp.
#pragma once

#include <cstdint>

namespace kestrune::types {

inline constexpr std::int64_t minute_ms = 60'000;
inline constexpr std::int64_t hour_ms = 3'600'000;
inline constexpr std::int64_t day_ms = 86'400'000;

}  // namespace kestrune::types
