// One tick of the periodic heal: the holes of the last two hours of stored Binance trades of every watched
// symbol, less those a thin, quiet market explains and those already found empty, fetched within a budget
// of 20 requests. The health loop starts one tick at a time in the heal lane.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include <boost/asio/awaitable.hpp>

namespace kestrune::hub {

class Hub;

inline constexpr std::string_view heal_target = "kbw_lib::reliability::heal";

// The median of the per-minute trade counts and the spacing it means: active when the median is not 0,
// spacing 60000 / median ms then.
struct TradeSpacing {
  bool active = false;
  std::int64_t spacing_ms = 0;
  bool operator==(const TradeSpacing&) const = default;
};
TradeSpacing median_trade_spacing(std::span<const std::uint32_t> minute_counts);

// Skipped while Binance reports more than 1200 used weight this minute; logs a summary otherwise.
boost::asio::awaitable<void> periodic_heal(std::shared_ptr<Hub> hub);

}  // namespace kestrune::hub
