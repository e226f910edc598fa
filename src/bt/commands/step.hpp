// Moving a session's cursor forward by bars of a timeframe: the minutes of the stretch loaded first, the open
// trade simulated through them minute by minute (stopping after a minute with a trade event when the trader wants
// that), then the cursor, the label and the trade view. All waiting happens before the session is touched.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "bt/sim/plan.hpp"
#include "bt/sim/view.hpp"
#include "bt/state/app_state.hpp"

namespace kestrune::bt {

// An empty stretch this long under a trade is taken for wrong coverage and downloaded again.
inline constexpr std::int64_t missing_stretch_ms = 120'000;

struct StepArgs {
  std::uint64_t session_id = 0;
  sim::Tf tf = sim::Tf::h1;
  std::int64_t n = 1;  // 1 to 1 000 000 count
};

struct StepReply {
  std::string cursor_label;
  bool paused_on_event = false;
  std::optional<sim::TradeView> trade;

  boost::json::value to_value() const;
};

// (floor(cursor / L) + n) × L, at most the start of the running minute.
std::int64_t step_target(std::int64_t cursor_ms, std::int64_t bar_ms, std::int64_t n, std::int64_t now_ms);

boost::asio::awaitable<std::expected<StepReply, std::string>> bt_step(std::shared_ptr<AppState> state, StepArgs args);

}  // namespace kestrune::bt
