// Daily candles of a USDT perpetual for the unlock views, through the guarded fetch in the user lane.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "adapters/binance/binance_unlock_series.hpp"
#include "limits/limiter.hpp"

namespace kestrune::unlocks {

// Up to `limit` (held to 1…60) candles from start_ms in reply order; any failure gives none. The limiter must
// outlive the await.
boost::asio::awaitable<std::vector<adapters::DayCandle>> fetch_daily_klines(limits::Limiter& limiter,
                                                                           std::string symbol, std::int64_t start_ms,
                                                                           int limit);

}  // namespace kestrune::unlocks
