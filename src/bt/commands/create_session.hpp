// The creation step every session start ends in: the chart's history loaded, the next days' minutes started in
// the background, the blind disguise drawn when asked for, and the session stored with the next id.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "bt/sim/plan.hpp"
#include "bt/state/app_state.hpp"

namespace kestrune::bt {

// Days of minutes after the start that the background load fetches while the trader studies the chart.
inline constexpr std::int64_t session_lookahead_ms = 259'200'000;

struct NewSession {
  std::string symbol;
  std::string source;
  std::int64_t onboard_ms = 0;
  std::string mode;
  std::int64_t start_ms = 0;
  std::int64_t history_bars = 0;  // 1 to 1 000 000 count
  sim::Tf tf = sim::Tf::h1;
  bool blind = false;
};

// Fails with the download's text before any id is taken; the session enters the map only at the end.
boost::asio::awaitable<std::expected<SessionInfo, std::string>> create_session(std::shared_ptr<AppState> state,
                                                                               NewSession start);

}  // namespace kestrune::bt
