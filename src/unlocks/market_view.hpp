// The last month of a coin's perpetual around its unlocks: 4-hour closes, funding and the two long/short
// ratios, with the unlock times on the same axis. One reply per contract is kept for five minutes.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>

#include "limits/limiter.hpp"
#include "unlocks/price_match.hpp"
#include "unlocks/unlocks.hpp"

namespace kestrune::unlocks {

inline constexpr std::int64_t market_back_ms = 2577600000;  // 716 hours: the 180 four-hour ratio points
inline constexpr std::int64_t market_reply_age_ms = 300000;

// {"symbol": ""} without a contract; otherwise the cached reply while it is younger than five minutes, else the
// four requests sent together and the reply rebuilt and kept. The limiter and the state must outlive the await.
boost::asio::awaitable<std::expected<boost::json::object, std::string>> unlock_market_view(
    limits::Limiter& limiter, Unlocks& unlocks, PriceMap prices, std::int64_t now_ms, std::string slug);

}  // namespace kestrune::unlocks
