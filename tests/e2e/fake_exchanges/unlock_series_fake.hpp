// Binance futures' month of history that the unlock views read: daily and 4-hour klines from a start time,
// the funding history on the 8-hour grid and the two long/short ratios every four hours. The price drifts on
// a slow wave around the fake symbol's base price, so charts around an unlock have a shape to show.
#pragma once

#include <optional>
#include <string>

#include "venue_fake.hpp"

namespace kestrune::e2e {

// The answer to such an ask (klines of "1d" or "4h" and funding asked from a startTime, ratios asked by the
// "4h" period), or nothing for other asks.
std::optional<std::string> unlock_series_rest(const RestAsk& ask);

}  // namespace kestrune::e2e
