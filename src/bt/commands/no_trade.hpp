// Ending a session without a trade: the skipped chance scored against a basic long and a basic short from the
// cursor, journalled, and the blind disguise lifted; and the reveal chart, which shows the future of a session
// only once it has ended.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "bt/commands/chart.hpp"
#include "bt/sim/no_trade_records.hpp"
#include "bt/sim/plan.hpp"
#include "bt/state/app_state.hpp"

namespace kestrune::bt {

struct NoTradeReply {
  sim::NoTradeResult result;
  double ref_price = 0;
  std::vector<std::pair<std::string, double>> levels;  // "LONG SL", "LONG TP", "SHORT SL", "SHORT TP"
  std::string symbol;
  std::string plan_cursor_label;
  std::int64_t decision_bars = 0;

  boost::json::value to_value() const;
};

// The last 20 bars before the cursor must download (offline too); the future may be what is stored.
boost::asio::awaitable<std::expected<NoTradeReply, std::string>> bt_no_trade(std::shared_ptr<AppState> state,
                                                                             std::uint64_t session_id, sim::Tf tf);

struct RevealArgs {
  std::uint64_t session_id = 0;
  sim::Tf tf = sim::Tf::h1;
  std::int64_t bars_back = 0;   // up to 1 000 000 count
  std::int64_t bars_after = 0;  // past the cursor or the later close; up to 1 000 000 count
};

// Bars around the decision from what is stored, ending at the horizon or the present minute at the latest.
std::expected<ChartReply, std::string> bt_get_reveal_chart(AppState& state, RevealArgs args);

}  // namespace kestrune::bt
