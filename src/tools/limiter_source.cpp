/*
 * Fetches through the limiter in the lane of the calling coroutine, and reports the limiter's
 * pressure by a check that also depends on that lane.
 */
#include "tools/limiter_source.hpp"

#include <utility>

#include "limits/fetch.hpp"
#include "limits/lane.hpp"

namespace kestrune::tools {

boost::asio::awaitable<Fetched> LimiterSource::get(std::string url) {
  return limits::fetch::get_in_current_lane(*limiter_, std::move(url));
}

boost::asio::awaitable<std::optional<std::string>> LimiterSource::pressure() {
  const auto lane = co_await limits::Lane::scoped();
  const auto reason = lane == limits::Lane::user ? limiter_->binance_pressure_ignoring_weight()
                                                      : limiter_->binance_pressure();
  if (!reason) {
    co_return std::nullopt;
  }
  // Copied into a string that the caller owns.
  co_return std::string(*reason);
}

}  // namespace kestrune::tools
