// The history epoch's rule, shared by the hub that moves it and the readers that keep closed bars while it
// stands still.
#pragma once

#include <cstdint>

namespace kestrune::aggregate {

// A trade fetched over REST, or a live trade this much older than its arrival, moves the epoch; so a bar that
// ended longer ago than this changes only when the epoch moves.
inline constexpr std::int64_t late_trade_ms = 10000;

}  // namespace kestrune::aggregate
