// Trade rows of the venues that write the taker side in words ("buy", "sell"), read by a table of member
// names per venue: the same table reads the venue's REST answers here and its stream frames on the hot path
// (ws/ondemand_trade_row.hpp). Also the filter and order every venue's recent-trade list shares.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "types/trade.hpp"

namespace kestrune::adapters {

// How a venue writes a trade's time.
enum class TradeTime {
  ms,        // whole milliseconds, read as a lenient integer
  ms_float,  // milliseconds as a float ("123.9"), truncated toward zero
  ns,        // nanoseconds, as nanoseconds_to_ms reads them
};

struct TradeRowKeys {
  std::string_view side;
  std::string_view price;
  std::string_view size;
  std::string_view ts;
  std::string_view id;
  TradeTime time = TradeTime::ms;
  bool text_id = false;  // the id is a text, hashed; 0 when missing
};

// Nanoseconds in milliseconds, from the value read as a lenient integer (`whole`, 0 when it is none) and as a
// float, truncated with saturation. Whole ones are divided exactly: a float of today's 19 digits is off by
// up to 256 ns, which truncation would turn into a millisecond early.
std::int64_t nanoseconds_to_ms(std::int64_t whole, double value);

// The row as a trade like `base` (symbol, spot and venue already set) with the row's own numbers; none
// unless the row is an object whose side is exactly "buy" or "sell". Unreadable numbers read as 0.
std::optional<types::Trade> word_side_trade(const boost::json::value& row, const TradeRowKeys& keys,
                                            const types::Trade& base);

// The trades at or after since_ms and, when after_id is not 0, with an id above it; by time, equal times
// keeping their order.
std::vector<types::Trade> recent_trades_since(std::vector<types::Trade> trades, std::int64_t since_ms,
                                              std::int64_t after_id = 0);

}  // namespace kestrune::adapters
