#include "tools/limiter_source.hpp"

#include <utility>

#include "limits/fetch.hpp"
#include "limits/lane.hpp"

namespace kestrune::tools {

boost::asio::awaitable<std::optional<boost::json::value>> LimiterSource::get(std::string url) {
  auto answer = co_await limits::fetch::get_in_current_lane(*limiter_, std::move(url));
  if (!answer) {
    co_return std::nullopt;
  }
  co_return std::move(*answer);
}

boost::asio::awaitable<std::optional<std::string>> LimiterSource::pressure() {
  const auto lane = co_await limits::Lane::scoped();
  const auto reason = lane == limits::Lane::user ? limiter_->binance_pressure_ignoring_weight()
                                                      : limiter_->binance_pressure();
  if (!reason) {
    co_return std::nullopt;
  }
  co_return std::string(*reason);
}

}  // namespace kestrune::tools
