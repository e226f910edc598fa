// The bars of a timeframe that end at a session's cursor, on the session's displayed clock and prices: what the
// trader may see of the market at that moment, never a minute after it.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "bt/sim/plan.hpp"
#include "bt/state/app_state.hpp"

namespace kestrune::bt {

struct ChartBar {
  std::int64_t time = 0;  // displayed seconds
  double open = 0;
  double high = 0;
  double low = 0;
  double close = 0;
  double volume = 0;  // quote volume, never scaled
  bool operator==(const ChartBar&) const = default;
};

struct ChartReply {
  std::vector<ChartBar> bars;  // ascending; the last may be the bar in progress
  std::int64_t cursor_time = 0;
  std::string cursor_label;
  bool exhausted = false;  // the window reaches the bar of the coin's listing

  boost::json::value to_value() const;
};

struct ChartArgs {
  std::uint64_t session_id = 0;
  sim::Tf tf = sim::Tf::h1;
  std::int64_t bars = 0;  // 1 to 1 000 000 count
};

// The first bar of `bars` slots ending with the cursor's, never before the listing's slot.
std::int64_t chart_window_start(const Session& session, std::int64_t bar_ms, std::int64_t bars);

// The chart from what is stored, its label left empty.
std::expected<ChartReply, std::string> build_chart(db::Connection& conn, const Session& session, std::int64_t bar_ms,
                                                   std::int64_t bars);

// The window's history downloaded first ("Loading history"); fails with the download's or the read's text.
boost::asio::awaitable<std::expected<ChartReply, std::string>> bt_get_chart(std::shared_ptr<AppState> state,
                                                                            ChartArgs args);

}  // namespace kestrune::bt
