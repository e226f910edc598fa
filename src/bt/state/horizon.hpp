// The horizon of a decision: how many days after it the trainer simulates and reveals, the trader's setting.
#pragma once

#include <cstdint>

#include "types/clock.hpp"

namespace kestrune::bt {

namespace db {
struct Connection;
}  // namespace db

inline constexpr std::int64_t default_horizon_days = 14;

// "horizon_days" as a JSON integer, below 2 counting 1 and above 60 counting 60; anything else, a failed read
// too, is 14.
std::int64_t horizon_days(db::Connection& conn);

// start + the horizon, but never past the start of the running minute.
std::int64_t horizon_end(db::Connection& conn, std::int64_t start_ms, const types::Clock& clock);

}  // namespace kestrune::bt
