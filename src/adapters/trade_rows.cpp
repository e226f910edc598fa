/*
 * Holds the steps that venues share when turning REST rows into trades: reading times and ids in a
 * venue's own form, building a trade from a row with a worded side, and trimming and ordering the
 * result. The keys passed in say which member holds what and how to read it.
 */
#include "adapters/trade_rows.hpp"

#include <algorithm>

#include "adapters/json_rows.hpp"
#include "readers/lenient_json.hpp"
#include "readers/trade_id.hpp"
#include "types/checked_math.hpp"

namespace kestrune::adapters {
namespace {

// For nanoseconds both an integer and a floating reading are passed on, as the first may come back
// as 0.
std::int64_t time_of(const boost::json::value& value, TradeTime time) {
  switch (time) {
    case TradeTime::ms:
      return readers::json_i64(value);
    case TradeTime::ms_float:
      return readers::json_time_from_f64(value);
    case TradeTime::ns:
      return nanoseconds_to_ms(readers::json_i64(value), readers::json_f64(value));
  }
  return 0;
}

}  // namespace

std::int64_t trade_id_of(const boost::json::value& id, TradeIdKind kind) {
  switch (kind) {
    case TradeIdKind::integer:
      return readers::integer_trade_id(id);
    case TradeIdKind::text:
      return readers::text_trade_id(id);
    case TradeIdKind::none:
      return 0;
  }
  return 0;
}

std::int64_t rest_trade_id(const boost::json::value& row, types::VenueId venue, bool spot) {
  const auto& identity = trade_identity(venue, spot);
  return identity.kind == TradeIdKind::none ? 0 : trade_id_of(member_at(row, identity.rest), identity.kind);
}

std::int64_t nanoseconds_to_ms(std::int64_t whole, double value) {
  // The integer keeps full precision: 1700000000123456789 becomes 1700000000123. The floating
  // value serves only when that reading is 0, and the cast saturates if it is out of range.
  return whole != 0 ? whole / 1'000'000 : types::saturating_cast<std::int64_t>(value / 1e6);
}

std::optional<types::Trade> word_side_trade(const boost::json::value& row, const TradeRowKeys& keys,
                                            const types::Trade& base) {
  const auto side = readers::buy_sell_side(row, keys.side);
  if (!side) {
    return std::nullopt;
  }
  // The copy brings along what the row does not say; price, size, time, id and side are then
  // overwritten.
  types::Trade trade = base;
  trade.px = readers::json_f64(row, keys.price);
  trade.sz = readers::json_f64(row, keys.size);
  trade.ts = time_of(member_at(row, keys.ts), keys.time);
  trade.id = trade_id_of(member_at(row, keys.id), keys.id_kind);
  trade.side = *side;
  return trade;
}

std::vector<types::Trade> recent_trades_since(std::vector<types::Trade> trades, std::int64_t since_ms,
                                              std::int64_t after_id) {
  // A trade exactly at since_ms stays. With after_id 50, id 50 goes and 51 stays; a trade with id
  // 0 is judged by time alone.
  std::erase_if(trades, [&](const types::Trade& trade) {
    return trade.ts < since_ms || (after_id != 0 && trade.id != 0 && trade.id <= after_id);
  });
  // A stable sort keeps trades of the same millisecond in the order they were given.
  std::ranges::stable_sort(trades, {}, &types::Trade::ts);
  return trades;
}

}  // namespace kestrune::adapters
