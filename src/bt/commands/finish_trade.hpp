// Ending a session with its trade: the future downloaded, then in one stretch under the sessions and database
// locks the live trade run to the horizon with its queued orders, measured, journalled and shown with real
// prices and times. The session counts as finished only once the journal holds it, so a failure can be retried.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "bt/sim/result.hpp"
#include "bt/sim/view.hpp"
#include "bt/state/app_state.hpp"

namespace kestrune::bt {

struct FinishReply {
  sim::TradeView trade;
  sim::SimResult analysis;
  std::string symbol;
  std::string plan_cursor_label;
  std::optional<std::string> closed_label;
  std::int64_t decision_bars = 0;

  boost::json::value to_value() const;
};

boost::asio::awaitable<std::expected<FinishReply, std::string>> bt_finish_trade(std::shared_ptr<AppState> state,
                                                                                std::uint64_t session_id);

}  // namespace kestrune::bt
