// The gap heal of a newly added symbol: the holes of its stored Binance trades (both markets) over a
// look-back, newest first, fetched from Binance's trade history and fed in as trades from history.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

namespace kestrune::hub {

class Hub;

// A stored-trade hole is more than this long.
inline constexpr std::int64_t heal_min_gap_ms = 25000;

// Runs in its caller's lane (heal); a failed fetch skips its gap, and nothing is reported.
boost::asio::awaitable<void> heal_gaps(std::shared_ptr<Hub> hub, std::string symbol, std::int64_t lookback_ms);

}  // namespace kestrune::hub
