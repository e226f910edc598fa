// Trade rows of the venues that write the taker side in words ("buy", "sell"), read by a table of member
// names per venue: the same table reads the venue's REST answers here and its stream frames on the hot path
// (ws/ondemand_trade_row.hpp). Also the filter and order every venue's recent-trade list shares.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "adapters/venue_table.hpp"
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
  TradeIdKind id_kind = TradeIdKind::integer;
};

// The keys with the id the venue table names for the market. One table of keys reads a venue's REST rows
// and its stream rows alike, so only a market whose roads name the id alike may use it.
constexpr TradeRowKeys with_trade_id(TradeRowKeys keys, types::VenueId venue, bool spot) {
  const auto& identity = trade_identity(venue, spot);
  keys.id = identity.rest;
  keys.id_kind = identity.kind;
  return keys;
}

constexpr bool roads_name_id_alike(types::VenueId venue, bool spot) {
  const auto& identity = trade_identity(venue, spot);
  return identity.rest == identity.stream;
}

// A row's id member as the venue writes it: an exact positive integer, the hash of a text, or 0 (a float,
// a number past the signed range, a text of the wrong kind, nothing), which leaves the trade to be known by
// its content.
std::int64_t trade_id_of(const boost::json::value& id, TradeIdKind kind);

// The id of a REST history row of the market, from the member the venue table names.
std::int64_t rest_trade_id(const boost::json::value& row, types::VenueId venue, bool spot);

// Nanoseconds in milliseconds, from the value read as a lenient integer (`whole`, 0 when it is none) and as a
// float, truncated with saturation. Whole ones are divided exactly: a float of today's 19 digits is off by
// up to 256 ns, which truncation would turn into a millisecond early.
std::int64_t nanoseconds_to_ms(std::int64_t whole, double value);

// The row as a trade like `base` (symbol, spot and venue already set) with the row's own numbers; none
// unless the row is an object whose side is exactly "buy" or "sell". Unreadable numbers read as 0.
std::optional<types::Trade> word_side_trade(const boost::json::value& row, const TradeRowKeys& keys,
                                            const types::Trade& base);

// The trades at or after since_ms and, when after_id is not 0, with an id above it or none (an id the venue
// gave inexactly says nothing of order); by time, equal times keeping their order.
std::vector<types::Trade> recent_trades_since(std::vector<types::Trade> trades, std::int64_t since_ms,
                                              std::int64_t after_id = 0);

}  // namespace kestrune::adapters
