// The "flow" event of one view: the live trades taken for its symbol since the last cycle as tape rows, their
// totals, the primary perpetual market's prices and the view's previous and current footprint bars.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include <boost/json/value.hpp>

#include "types/trade.hpp"
#include "types/venue.hpp"
#include "types/view_sub.hpp"

namespace kestrune::hub {

// At most this many trade rows per event, however fast trades arrive.
inline constexpr std::size_t flow_rows_limit = 400;

// All the trades in arrival order when they are few enough; else the largest by notional (ties in arrival
// order), put back in time order.
std::vector<types::Trade> flow_rows(std::span<const types::Trade> taken);

// The payload {"bars", "buy", "group", "mask", "n", "px", "sell", "symbol", "tf_min", "trades"}. "n", "buy",
// "sell" and the rows cover every source whatever the mask; "px" is null unless some trade came from
// `primary` with a price above 0.
boost::json::value flow_payload(const types::ViewSub& view, std::span<const types::Trade> taken,
                                boost::json::array bars, types::SourceId primary);

}  // namespace kestrune::hub
