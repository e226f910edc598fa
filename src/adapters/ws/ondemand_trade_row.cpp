/*
 * Turns one stream row into a trade in a single pass over its members, matching each name against
 * the venue's key table. Members may come in any order, so the side is held apart until the row
 * ends and decides whether the trade is kept. Numbers and ids go through the lenient readers,
 * where an unreadable one becomes 0 without refusing the row.
 */
#include "adapters/ws/ondemand_trade_row.hpp"

#include <limits>

#include "adapters/ws/ondemand_frame.hpp"
#include "adapters/ws/ondemand_read.hpp"
#include "readers/trade_id.hpp"
#include "types/checked_math.hpp"

namespace kestrune::adapters {
namespace {

std::int64_t ondemand_integer_id(simdjson::ondemand::value& value) {
  simdjson::ondemand::json_type type{};
  if (value.type().get(type) != simdjson::SUCCESS) {
    return 0;
  }
  if (type == simdjson::ondemand::json_type::string) {
    return readers::integer_trade_id(ondemand_text(value).value_or(std::string_view{}));
  }
  std::uint64_t unsigned_number = 0;
  // The bound refuses rather than saturates: 9223372036854775808 fits 64 unsigned bits but gives
  // 0, since clamping would give different trades the same id.
  if (type == simdjson::ondemand::json_type::number && value.get_uint64().get(unsigned_number) == simdjson::SUCCESS &&
      unsigned_number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(unsigned_number);
  }
  return 0;  // a float, or an integer past 64 bits
}

}  // namespace

std::int64_t ondemand_trade_id_of_other_kinds(simdjson::ondemand::value& value, TradeIdKind kind) {
  switch (kind) {
    case TradeIdKind::integer:
      return ondemand_integer_id(value);
    case TradeIdKind::text:
      return readers::text_trade_id(ondemand_text(value).value_or(std::string_view{}));
    case TradeIdKind::none:
      return 0;
  }
  return 0;
}

void read_word_side_member(simdjson::ondemand::raw_json_string key, simdjson::ondemand::value& value,
                           const TradeRowKeys& keys, types::Trade& trade, std::optional<std::uint8_t>& side) {
  // Keys are compared as raw bytes, without unescaping. A repeated member overwrites the earlier
  // one, and a later unreadable side clears a good one.
  if (key == keys.side) {
    side = ondemand_side(value, "buy", "sell");
  } else if (key == keys.price) {
    trade.px = ondemand_f64(value);
  } else if (key == keys.size) {
    trade.sz = ondemand_f64(value);
  } else if (key == keys.ts) {
    switch (keys.time) {
      case TradeTime::ms:
        trade.ts = ondemand_i64(value);
        break;
      case TradeTime::ms_float:
        trade.ts = types::saturating_cast<std::int64_t>(ondemand_f64(value));
        break;
      case TradeTime::ns:
        trade.ts = nanoseconds_to_ms(ondemand_i64(value), ondemand_f64(value));
        break;
    }
  } else if (!keys.id.empty() && key == keys.id) {
    // An empty key name means the venue sends no id, so the id stays as `base` had it.
    trade.id = ondemand_trade_id(value, keys.id_kind);
  }
}

// False means malformed JSON only. A well-formed row with side "BUY" adds no trade yet returns
// true, so the caller can go on to the next row.
bool read_word_side_row(simdjson::ondemand::object& row, const TradeRowKeys& keys, const types::Trade& base,
                        std::vector<types::Trade>& trades) {
  types::Trade trade = base;
  std::optional<std::uint8_t> side;
  const bool whole =
      for_each_member(row, [&](simdjson::ondemand::raw_json_string key, simdjson::ondemand::value& value) {
        read_word_side_member(key, value, keys, trade, side);
        return true;
      });
  // Appending waits for the end of the row, so a row that breaks off midway leaves nothing of
  // itself in `trades`; rows added before it stay.
  if (whole && side) {
    trade.side = *side;
    trades.push_back(std::move(trade));
  }
  return whole;
}

}  // namespace kestrune::adapters
