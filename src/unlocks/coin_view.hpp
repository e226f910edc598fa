// The page of one coin's unlocks: the next and the last six with their value then and now, the price path of
// its perpetual around the four latest unlocks and into the next one, and its DefiLlama link.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "adapters/binance/binance_unlock_series.hpp"
#include "limits/limiter.hpp"
#include "unlocks/price_match.hpp"
#include "unlocks/unlocks.hpp"

namespace kestrune::unlocks {

inline constexpr std::string_view no_unlocks_error = "no unlocks on record for this coin";
inline constexpr std::int64_t path_reach_ms = 1209600000;  // 14 days either side of an unlock day
inline constexpr int window_days = 29;
inline constexpr int run_up_days = 15;
inline constexpr std::size_t coin_view_rows = 6;
inline constexpr std::size_t coin_view_paths = 4;

// [day offset, % move] points: the first open at the start of its day, then each close at the end of its day,
// relative to the unlock day starting at day_start_ms; none when the first open is not above 0.
boost::json::array price_path_points(std::span<const adapters::DayCandle> rows, std::int64_t day_start_ms);

// The reply of the coin view, or no_unlocks_error. Candle requests go one after another; ended windows come from
// the state's cache. The limiter and the state must outlive the await.
boost::asio::awaitable<std::expected<boost::json::object, std::string>> coin_unlock_view(
    limits::Limiter& limiter, Unlocks& unlocks, PriceMap prices, std::int64_t now_ms, std::string slug);

}  // namespace kestrune::unlocks
